"""ParamExpression: construction, copies, arithmetic and evaluation from the
values of the circuit's last call."""
import numpy as np
import pytest

from rirovovo3 import ansatzkit as ak
from rirovovo3 import core
from rirovovo3.hamiltonian import Hamiltonian


def test_empty_expression():
    e = ak.ParamExpression()
    assert e.get_expression_val() == 0.0
    assert str(e) == ""
    assert e.calculate_expression_val() is None
    assert e.calculate_gradient_val(3.5) is None
    assert e.get_expression_val() == 0.0
    assert str(ak.ParamExpression(e)) == ""


def test_parameter_cannot_be_made():
    with pytest.raises(TypeError, match="No constructor defined!$"):
        ak.Parameter()


@pytest.mark.parametrize(
    "op",
    [
        lambda e: e - 1.0,
        lambda e: 1.0 - e,
        lambda e: e / 2.0,
        lambda e: -e,
        lambda e: e**2,
        lambda e: e + "a",
        lambda e: "a" * e,
        lambda e: e + None,
    ],
    ids=["sub", "rsub", "div", "neg", "pow", "add-str", "rmul-str", "add-none"],
)
def test_undefined_operations_raise_type_error(op):
    with pytest.raises(TypeError):
        op(ak.ParamExpression())


@pytest.mark.parametrize(
    "combine, message",
    [
        (lambda e, a: e * a, "the left operand of * is an empty expression"),
        (lambda e, a: e + a, "the left operand of + is an empty expression"),
        (lambda e, a: e + ak.ParamExpression(), "the left operand of + is an empty expression"),
        (lambda e, a: a * e, "the right operand of * is an empty expression"),
        (lambda e, a: a + e, "the right operand of + is an empty expression"),
        (lambda e, a: e * 2.0, "the left operand of * is an empty expression"),
        (lambda e, a: 1.0 + e, "the left operand of + is an empty expression"),
    ],
    ids=["empty*a", "empty+a", "empty+empty", "a*empty", "a+empty", "empty*2", "1+empty"],
)
def test_combining_an_empty_expression_is_refused(combine, message):
    vqc = ak.AnsatzKit()
    vqc.set_Param([2])
    a = vqc.Param([1])
    with pytest.raises(ValueError) as e:
        combine(ak.ParamExpression(), a)
    assert str(e.value) == "ParamExpression: " + message
    assert str(a) == "Param([1])"


class TestWithPlaceholders:
    @pytest.fixture
    def vqc(self):
        v = ak.AnsatzKit()
        v.set_Param([3])
        return v

    def test_reflected_operations_equal_the_plain_ones(self, vqc):
        p = vqc.Param([1])
        assert str(2.0 + p) == str(p + 2.0)
        assert str(3.0 * p) == str(p * 3.0)
        assert str(1 + p) == str(p + 1) == str(p + 1.0)
        assert str(2 * p) == str(p * 2)
        assert str(p + vqc.Param([2])) != str(p)

    def test_copy_is_independent(self, vqc):
        p = vqc.Param([0])
        text = str(p)
        copy = ak.ParamExpression(p)
        combined = copy * vqc.Param([1]) + 0.5
        assert str(p) == text == str(copy)
        assert str(combined) != text

    def test_evaluation_uses_the_last_bound_values(self, vqc):
        a, b, c = (vqc.Param([i]) for i in range(3))
        vqc << core.RX(0, a) << core.RY(0, b) << core.RZ(0, c)
        e = a * b + 3.0 * c + 1.0
        e.calculate_expression_val()
        assert e.get_expression_val() == 1.0  # nothing bound yet: placeholders read 0
        vqc.get_gradients(np.array([2.0, -0.5, 0.25]), Hamiltonian({"Z0": 1.0}), ak.ADJOINT_DIFF)
        assert e.get_expression_val() == 1.0  # not evaluated again yet
        e.calculate_expression_val()
        assert e.get_expression_val() == 2.0 * -0.5 + 3.0 * 0.25 + 1.0

    def test_calculate_gradient_val_accepts_positional_float(self, vqc):
        e = vqc.Param([0]) * 2.0
        e.calculate_expression_val()
        assert e.calculate_gradient_val(1) is None
        with pytest.raises(TypeError):
            e.calculate_gradient_val(dg_div_df=1.0)


def test_long_chains_share_their_operands():
    # 30,000 steps: each shares the expression so far instead of copying it.
    vqc = ak.AnsatzKit()
    vqc.set_Param([2])
    e = vqc.Param([0])
    for _ in range(30000):
        e = e + 1.0
    e.calculate_expression_val()
    assert e.get_expression_val() == 30000.0
    assert str(e) == "(" * 30000 + "Param([0])" + "+1)" * 30000
    f = ak.ParamExpression(e) * vqc.Param([1])
    assert str(f).endswith("+1)*Param([1])")
    assert e.get_expression_val() == 30000.0


def test_angle_of_sixty_four_squarings_has_its_gradient():
    # e = p^(2^64) is 1 at p = -1, with de/dp = -2^64; <Z0> = cos e.
    vqc = ak.AnsatzKit()
    vqc.set_Param([1])
    e = vqc.Param([0])
    for _ in range(64):
        e = e * e
    vqc << core.RX(0, e)
    r = vqc.get_gradients_and_expectation(np.array([-1.0]), Hamiltonian({"Z0": 1.0}), ak.ADJOINT_DIFF)
    assert r.expectation_val() == pytest.approx(np.cos(1.0), abs=1e-12)
    assert r.gradients() == pytest.approx([np.sin(1.0) * 2.0**64], rel=1e-12)


def test_text_of_forty_squarings_is_refused():
    # The text writes every path from the root: 2^41 - 1 nodes, counted before writing.
    vqc = ak.AnsatzKit()
    vqc.set_Param([1])
    e = vqc.Param([0])
    for _ in range(40):
        e = e * e
    with pytest.raises(ValueError) as refused:
        str(e)
    assert str(refused.value) == (
        "ParamExpression::to_string: writing 2199023255551 nodes, one for each path from an expression's root, "
        "is more than the 16777216 a written form may hold"
    )
    small = vqc.Param([0]) * vqc.Param([0])
    assert str(small) == "Param([0])*Param([0])"
