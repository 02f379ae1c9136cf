"""AnsatzKit: building, Param checks, parameter arrays, the gradient methods'
own checks and warnings, and the binding of parameter values."""
import gc
import warnings

import numpy as np
import pytest

from rirovovo3 import ansatzkit as ak
from rirovovo3 import core
from rirovovo3.hamiltonian import Hamiltonian


BLANKS = " " * 25
GRAD_COUNT = "AnsatzKit.get_gradients : total of params should be same with total of parameter which self used."
GAE_COUNT = (
    "AnsatzKit.get_gradients_and_expectation : total of params should be same with total of parameter which self used."
)
GRAD_LAYOUT = (
    "AnsatzKit.get_gradients : The input parameter A is not a one-dimensional array."
    + BLANKS
    + "The elements of A will be processed in row-major order."
)
GAE_LAYOUT = (
    "AnsatzKit.get_gradients_and_expectation : The input parameter A is not a one-dimensional array."
    + BLANKS
    + "The elements of A will be processed in row-major order."
)
CALL_COUNT = "AnsatzKit.__call__ : total of params should be same with total of parameter which self used."


def twelve_parameter_circuit():
    """3 qubits, a 3x4 parameter tensor, every element used once."""
    vqc = ak.AnsatzKit()
    vqc.set_Param([3, 4])
    for q in range(3):
        vqc << core.H(q)
    k = 0
    for i in range(3):
        for j in range(4):
            q = k % 3
            gate = (core.RX, core.RY, core.RZ)[k % 3]
            vqc << gate(q, vqc.Param([i, j]))
            if k % 4 == 3:
                vqc << core.CNOT(q, (q + 1) % 3)
            k += 1
    return vqc


HAM = Hamiltonian({"X0 Z1": 0.7, "Y1 Y2": -0.4, "Z2": 1.1, "X0 X1 X2": 0.3})
VALUES = np.linspace(-1.1, 1.3, 12)


class TestBuilding:
    def test_lshift_and_append_return_the_same_object(self):
        vqc = ak.AnsatzKit()
        vqc.set_Param([1])
        c = core.QCircuit()
        c << core.X(1)
        assert (vqc << core.H(0)) is vqc
        assert ((vqc << core.H(0)) << c) is vqc
        sub = ak.AnsatzKit()
        sub.set_Param([1])
        sub << core.RX(0, sub.Param([0]))
        assert vqc.append(sub, [(sub.Param([0]), vqc.Param([0]))]) is vqc
        assert sorted(vqc.qubits()) == [0, 1]

    @pytest.mark.parametrize("make", [lambda: ak.AnsatzKit(False), lambda: ak.AnsatzKit(pre_split=False), lambda: ak.AnsatzKit()])
    def test_constructor_forms(self, make):
        vqc = make()
        assert vqc.mutable_parameter_total() == 0
        assert vqc.get_Param_dims() == []
        assert vqc.qubits() == []

    def test_set_param_shapes_the_tensor(self):
        vqc = ak.AnsatzKit()
        vqc.set_Param([2, 3])
        assert vqc.get_Param_dims() == [2, 3]
        assert vqc.mutable_parameter_total() == 6
        vqc.set_Param([4], ["layer"])
        assert vqc.get_Param_dims() == [4]
        with pytest.raises(TypeError):
            vqc.set_Param([2], "layer")  # a string is not a list of labels

    def test_display_ansatz_returns_and_prints_the_text(self, capfd):
        vqc = ak.AnsatzKit()
        vqc << core.H(1)
        text = vqc.display_ansatz()
        assert isinstance(text, str) and "H" in text
        assert capfd.readouterr().out == text + "\n"


class TestParam:
    @pytest.fixture
    def vqc(self):
        v = ak.AnsatzKit()
        v.set_Param([2, 3])
        return v

    @pytest.mark.parametrize(
        "args,message",
        [
            (([],), "Error. AnsatzKit.Param : idxs shouldn't be without data."),
            (([1],), "Error. AnsatzKit.Param : the dims of idxs should be same with the parameter."),
            (([1, 5],), "Error. AnsatzKit.Param : the 1th idx out of the range of the parameter's 1th dim .Please check."),
            (([2, 0],), "Error. AnsatzKit.Param : the 0th idx out of the range of the parameter's 0th dim .Please check."),
            (([0, 9], ""), "Error. AnsatzKit.Param : the 1th idx out of the range of the parameter's 1th dim .Please check."),
            (([0, 0], ""), "Error. AnsatzKit.Param : Can't set '' as label to a data element in the parameter"),
            (([], "a"), "Error. AnsatzKit.Param : idxs shouldn't be without data."),
            (("nobody",), "Error. AnsatzKit.Param : not found a data with label 'nobody' in the parameter"),
        ],
    )
    def test_messages(self, vqc, args, message):
        with pytest.raises(RuntimeError) as e:
            vqc.Param(*args)
        assert str(e.value) == message

    def test_overload_choice(self, vqc):
        labelled = vqc.Param([1, 2], "theta")
        assert isinstance(labelled, ak.ParamExpression)
        assert str(vqc.Param("theta")) == str(labelled) == str(vqc.Param([1, 2]))
        assert str(vqc.Param([0, 0])) != str(labelled)

    def test_negative_index_matches_no_overload(self, vqc):
        with pytest.raises(TypeError):
            vqc.Param([0, -1])

    def test_failed_param_leaves_circuit_unchanged(self, vqc):
        with pytest.raises(RuntimeError):
            vqc.Param([0, 0], "")
        with pytest.raises(RuntimeError):
            vqc.Param("")  # the empty label was never given
        assert vqc.get_Param_dims() == [2, 3]


class TestGradientChecks:
    @pytest.mark.parametrize(
        "method,count",
        [("get_gradients", GRAD_COUNT), ("get_gradients_and_expectation", GAE_COUNT)],
    )
    @pytest.mark.parametrize("params", [np.zeros(10), np.zeros((2, 5)), np.zeros(13), np.zeros(0)])
    def test_count_message_and_no_warning(self, method, count, params):
        vqc = twelve_parameter_circuit()
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(RuntimeError) as e:
                getattr(vqc, method)(params, HAM, ak.ADJOINT_DIFF)
        assert str(e.value) == count

    @pytest.mark.parametrize(
        "method,count",
        [("get_gradients", GRAD_COUNT), ("get_gradients_and_expectation", GAE_COUNT)],
    )
    def test_group_count_message(self, method, count):
        vqc = twelve_parameter_circuit()
        with pytest.raises(RuntimeError) as e:
            getattr(vqc, method)(np.zeros(35), HAM, 3, ak.ADJOINT_DIFF)
        assert str(e.value) == count

    @pytest.mark.parametrize(
        "method,count",
        [("get_gradients", GRAD_COUNT), ("get_gradients_and_expectation", GAE_COUNT)],
    )
    def test_group_count_that_would_wrap_is_refused(self, method, count):
        # 2**62 * 12 wraps to 0 in 64 bits; 2**64 / 12 groups is not a valid request either.
        vqc = twelve_parameter_circuit()
        for groups in (2**62, 2**63, 2**64 - 1):
            with pytest.raises(RuntimeError) as e:
                getattr(vqc, method)(np.zeros(0), HAM, groups, ak.ADJOINT_DIFF)
            assert str(e.value) == count

    @pytest.mark.parametrize(
        "method,layout",
        [("get_gradients", GRAD_LAYOUT), ("get_gradients_and_expectation", GAE_LAYOUT)],
    )
    def test_layout_warning_once_and_row_major_values(self, method, layout):
        assert layout.count(" " * 25) == 1 and " " * 26 not in layout
        vqc = twelve_parameter_circuit()
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            flat = getattr(vqc, method)(VALUES, HAM, ak.ADJOINT_DIFF)
            assert caught == []
            shaped = getattr(vqc, method)(VALUES.reshape(3, 4), HAM, ak.ADJOINT_DIFF)
        assert [str(w.message) for w in caught] == [layout]
        assert caught[0].category is UserWarning
        assert shaped.gradients() == flat.gradients()

    def test_warning_turned_into_error_stops_before_the_engine(self):
        vqc = twelve_parameter_circuit()
        vqc.get_gradients(VALUES, HAM, ak.ADJOINT_DIFF)
        e = vqc.Param([0, 0])
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning):
                vqc.get_gradients(np.full((3, 4), 9.0), HAM, ak.ADJOINT_DIFF)
        # The tensor still holds the values of the last completed call.
        e.calculate_expression_val()
        assert e.get_expression_val() == VALUES[0]

    @pytest.mark.parametrize(
        "convert",
        [
            lambda v: list(v),
            lambda v: tuple(v),
            lambda v: np.asfortranarray(v.reshape(3, 4)),
            lambda v: np.repeat(v, 2)[::2],
        ],
        ids=["list", "tuple", "fortran", "strided"],
    )
    def test_any_layout_gives_the_row_major_result(self, convert):
        vqc = twelve_parameter_circuit()
        expected = vqc.get_gradients_and_expectation(VALUES, HAM, ak.ADJOINT_DIFF)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            got = vqc.get_gradients_and_expectation(convert(VALUES), HAM, ak.ADJOINT_DIFF)
        assert got.gradients() == expected.gradients()
        assert got.expectation_val() == expected.expectation_val()

    @pytest.mark.parametrize("how", ["call", "gradients", "gradients_groups", "gae", "gae_groups"])
    def test_unaligned_array_is_copied_not_read_in_place(self, how):
        vqc = twelve_parameter_circuit()
        data = np.concatenate([VALUES, VALUES[::-1]]) if how.endswith("groups") else VALUES
        if how == "call":
            data = data.reshape(3, 4)
        unaligned = np.frombuffer(b"\0" + data.tobytes(), np.float64, offset=1).reshape(data.shape)
        assert not unaligned.flags.aligned and unaligned.flags.c_contiguous
        run = {
            "call": lambda a: [str(c) for c in vqc(a).circuits()],
            "gradients": lambda a: vqc.get_gradients(a, HAM, ak.ADJOINT_DIFF).gradients(),
            "gradients_groups": lambda a: vqc.get_gradients(a, HAM, 2, ak.ADJOINT_DIFF).data(),
            "gae": lambda a: vqc.get_gradients_and_expectation(a, HAM, ak.ADJOINT_DIFF).data(),
            "gae_groups": lambda a: vqc.get_gradients_and_expectation(a, HAM, 2, ak.ADJOINT_DIFF).data(),
        }[how]
        assert run(unaligned) == run(data)

    def test_integer_array_is_cast(self):
        vqc = twelve_parameter_circuit()
        ints = np.arange(12)
        assert (
            vqc.get_gradients(ints, HAM, ak.ADJOINT_DIFF).gradients()
            == vqc.get_gradients(ints.astype(float), HAM, ak.ADJOINT_DIFF).gradients()
        )

    def test_groups_equal_single_runs(self):
        vqc = twelve_parameter_circuit()
        data = np.concatenate([VALUES, VALUES[::-1], VALUES * 0.5])
        batch = vqc.get_gradients_and_expectation(data, HAM, 3, ak.ADJOINT_DIFF)
        assert len(batch) == 3
        for i in range(3):
            single = vqc.get_gradients_and_expectation(data[12 * i : 12 * (i + 1)], HAM, ak.ADJOINT_DIFF)
            assert batch.at(i).data() == single.data()
        empty = vqc.get_gradients(np.zeros(0), HAM, 0, ak.ADJOINT_DIFF)
        assert len(empty) == 0

    @pytest.mark.parametrize(
        "qubit, error, start",
        [
            (2**64 - 1, IndexError, "qubit index 18446744073709551615 cannot be used: a register of index + 1 qubits"),
            (2**40, ValueError, "run_unique: a state of 1099511627777 qubits needs more than 2^64 bytes"),
            (45, ValueError, "run_unique: a state of 46 qubits needs 2251799813685248 bytes (2 copies of 2^46"),
        ],
        ids=["no-register", "past-addressing", "past-memory"],
    )
    def test_registers_that_cannot_exist_or_fit_are_refused(self, qubit, error, start):
        vqc = ak.AnsatzKit()
        vqc.set_Param([1])
        vqc << core.RY(qubit, vqc.Param([0]))
        with pytest.raises(error) as e:
            vqc.get_gradients(np.array([0.1]), Hamiltonian({"Z0": 1.0}), ak.ADJOINT_DIFF)
        assert str(e.value).startswith(start)

    def test_non_array_argument_matches_no_overload(self):
        vqc = twelve_parameter_circuit()
        with pytest.raises(TypeError):
            vqc.get_gradients(object(), HAM, ak.ADJOINT_DIFF)
        with pytest.raises(TypeError):
            vqc.get_gradients(VALUES, None, ak.ADJOINT_DIFF)
        with pytest.raises(TypeError):
            vqc.get_gradients(VALUES, HAM, -1, ak.ADJOINT_DIFF)


class TestCall:
    @pytest.fixture
    def vqc(self):
        v = ak.AnsatzKit()
        v.set_Param([4])
        for q in range(4):
            v << core.RX(q, v.Param([q]))
        return v

    def test_batch_shapes(self, vqc):
        five = vqc(np.arange(20, dtype=float).reshape(5, 4))
        assert isinstance(five, ak.VQCResult) and len(five.circuits()) == 5
        one = vqc(np.arange(4, dtype=float))
        assert len(one.circuits()) == 1
        grid = vqc(np.zeros((2, 3, 4)))
        assert len(grid.circuits()) == 6
        grid.at([1, 2])

    def test_values_are_read_in_row_major_order(self, vqc):
        data = np.arange(8, dtype=float).reshape(2, 4)
        r = vqc(np.asfortranarray(data))
        angles = [g.parameters()[0] for g in r.at([1]).gate_operations()]
        assert angles == [4.0, 5.0, 6.0, 7.0]

    @pytest.mark.parametrize("shape", [(5,), (2, 3), (3, 5), (2, 2, 2)])
    def test_incomplete_parameter_sets_are_refused(self, vqc, shape):
        with pytest.raises(RuntimeError) as e:
            vqc(np.zeros(shape))
        assert str(e.value) == CALL_COUNT

    @pytest.mark.parametrize(
        "dims, given, given_text",
        [([2, 2], (4,), "[4]"), ([2, 3, 1], (2, 3), "[2, 3]"), ([3], (), "[]")],
    )
    def test_fewer_dimensions_than_the_tensor_say_which_were_expected(self, dims, given, given_text):
        v = ak.AnsatzKit()
        v.set_Param(dims)
        with pytest.raises(IndexError) as e:
            v(np.zeros(given))
        expected = ", ".join(str(d) for d in dims)
        assert str(e.value) == (
            f"AnsatzKit.__call__ : expected params with the parameter's dimensions [{expected}] last "
            f"(after any batch dimensions), got dimensions {given_text}"
        )

    def test_empty_batch(self, vqc):
        r = vqc(np.zeros((0, 4)))
        assert r.circuits() == []


class TestParameterBinding:
    """The tensor never keeps pointing at the caller's array after a call."""

    @pytest.mark.parametrize("how", ["call", "gradients", "gradients_groups", "gae", "gae_groups"])
    def test_expressions_read_the_last_values_after_the_array_is_gone(self, how):
        vqc = ak.AnsatzKit()
        vqc.set_Param([2])
        a, b = vqc.Param([0]), vqc.Param([1])
        vqc << core.RX(0, a) << core.RY(1, b)
        expr = 2.0 * a + b
        h = Hamiltonian({"Z0": 1.0})
        data = np.array([0.25, -1.5, 3.0, 4.0])
        if how == "call":
            vqc(data.reshape(2, 2))
        elif how == "gradients":
            vqc.get_gradients(data[2:], h, ak.ADJOINT_DIFF)
        elif how == "gae":
            vqc.get_gradients_and_expectation(data[2:], h, ak.ADJOINT_DIFF)
        elif how == "gradients_groups":
            vqc.get_gradients(data, h, 2, ak.ADJOINT_DIFF)
        else:
            vqc.get_gradients_and_expectation(data, h, 2, ak.ADJOINT_DIFF)
        data[:] = -99.0  # the caller reuses its memory ...
        del data
        gc.collect()  # ... or frees it
        expr.calculate_expression_val()
        assert expr.get_expression_val() == 2.0 * 3.0 + 4.0

    def test_widening_the_tensor_keeps_reads_inside_the_kept_values(self):
        vqc = ak.AnsatzKit()
        vqc.set_Param([2])
        vqc << core.RX(0, vqc.Param([0]))
        vqc.get_gradients(np.array([0.5, 0.75]), Hamiltonian({"Z0": 1.0}), ak.ADJOINT_DIFF)
        vqc.set_Param([5])
        last = vqc.Param([4])
        last.calculate_expression_val()
        assert last.get_expression_val() == 0.0
        first = vqc.Param([0])
        first.calculate_expression_val()
        assert first.get_expression_val() == 0.5
