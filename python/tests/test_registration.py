"""The Python surface of rirovovo3.ansatzkit: classes in order, methods and
overloads in order, argument names, defaults, signatures and docstrings."""
import types

import pytest

from conftest import compose_doc
from expected_docs import DOCS
from rirovovo3 import ansatzkit as ak

A = "rirovovo3.ansatzkit."
HAM = "rirovovo3.hamiltonian.Hamiltonian"
PAULI = "rirovovo3.hamiltonian.PauliOperator"
NOISE = "rirovovo3.core.NoiseModel"
ARR = "numpy.ndarray[numpy.float64]"
NATIVE_EXPR = "Korvex3::VQCParamSystem::ParamExpression"

CLASS_ORDER = [
    "Parameter",
    "ResGradients",
    "ResNGradients",
    "DiffMethod",
    "ResGradientsAndExpectation",
    "ResNResGradientsAndExpectation",
    "AnsatzKit",
    "VQCResult",
    "ParamExpression",
]


def s(cls, args, ret):
    """Signature text with the self argument of `cls` in front."""
    inner = f"self: {A}{cls}" + (f", {args}" if args else "")
    return f"({inner}) -> {ret}"


# name -> overloads [(args, return, docstring key or None)] in chain order;
# the dict order is the registration order of the names.
METHODS = {
    "Parameter": {"size": [("", "int", "parameter_size")]},
    "ResGradients": {
        "at": [
            ("idx_s: list[int]", "float", "res_gradients_at_multi"),
            ("idx: int", "float", "res_gradients_at_flat"),
        ],
        "gradients": [("", "list[float]", "res_gradients_gradients")],
        "__str__": [("", "str", None)],
        "__len__": [("", "int", "res_gradients_len")],
    },
    "ResNGradients": {
        "__str__": [("", "str", None)],
        "__len__": [("", "int", "resn_gradients_len")],
        "at": [("idx: int", A + "ResGradients", "resn_gradients_at")],
        "data": [("", "list[list[float]]", "resn_gradients_data")],
    },
    "ResGradientsAndExpectation": {
        "__str__": [("", "str", None)],
        "data": [("", "tuple[float, list[float]]", "res_gae_data")],
        "expectation_val": [("", "float", "res_gae_expectation_val")],
        "gradients": [("", "list[float]", "res_gradients_gradients")],
        "at": [
            ("idx_s: list[int]", "float", "res_gradients_at_multi"),
            ("idx: int", "float", "res_gradients_at_flat"),
        ],
    },
    "ResNResGradientsAndExpectation": {
        "at": [("idx: int", A + "ResGradientsAndExpectation", "resn_gae_at")],
        "__str__": [("", "str", None)],
        "__len__": [("", "int", "resn_gae_len")],
        "data": [("", "list[tuple[float, list[float]]]", "resn_gae_data")],
    },
    "AnsatzKit": {
        "__init__": [("pre_split: bool = True", "None", "ansatzkit_init")],
        "__lshift__": [
            ("qgate: rirovovo3.core.QGate", A + "AnsatzKit", "ansatzkit_lshift_qgate"),
            ("qcircuit: rirovovo3.core.QCircuit", A + "AnsatzKit", "ansatzkit_lshift_qcircuit"),
            ("vqgate: rirovovo3.core.VariationalQuantumGate", A + "AnsatzKit", "ansatzkit_lshift_vqgate"),
        ],
        "__call__": [(f"params: {ARR}", "Korvex3::AnsatzKitResultOld", "ansatzkit_call")],
        "append": [
            (
                f"sub_vqc: {A}AnsatzKit, placeholder_map: list[tuple[{NATIVE_EXPR}, {NATIVE_EXPR}]]",
                A + "AnsatzKit",
                "ansatzkit_append",
            )
        ],
        "get_gradients": [
            (f"params: {ARR}, observable: {HAM}, diff_method: {A}DiffMethod", A + "ResGradients", "ansatzkit_get_gradients"),
            (
                f"params: {ARR}, observable: {HAM}, param_group_total: int, diff_method: {A}DiffMethod",
                A + "ResNGradients",
                "ansatzkit_get_gradients_groups",
            ),
        ],
        "get_gradients_and_expectation": [
            (
                f"params: {ARR}, observable: {HAM}, diff_method: {A}DiffMethod",
                A + "ResGradientsAndExpectation",
                "ansatzkit_get_gae",
            ),
            (
                f"params: {ARR}, observable: {HAM}, param_group_total: int, diff_method: {A}DiffMethod",
                A + "ResNResGradientsAndExpectation",
                "ansatzkit_get_gae_groups",
            ),
        ],
        "display_ansatz": [("", "str", "ansatzkit_display_ansatz")],
        "get_Param_dims": [("", "list[int]", "ansatzkit_get_param_dims")],
        "set_Param": [
            ("dim_size_s: list[int], dim_label_s: list[str]", "None", "ansatzkit_set_param_labels"),
            ("dim_size_s: list[int]", "None", "ansatzkit_set_param"),
        ],
        "Param": [
            ("idxs: list[int], emement_label: str", NATIVE_EXPR, "ansatzkit_param_idxs_label"),
            ("idxs: list[int]", NATIVE_EXPR, "ansatzkit_param_idxs"),
            ("emement_label: str", NATIVE_EXPR, "ansatzkit_param_label"),
        ],
        "mutable_parameter_total": [("", "int", "ansatzkit_mutable_parameter_total")],
        "qubits": [("", "list[int]", "ansatzkit_qubits")],
    },
    "VQCResult": {
        "__init__": [("", "None", "vqcresult_init")],
        "circuits": [("", "list[rirovovo3.core.QCircuit]", "vqcresult_circuits")],
        "at": [("idxs: list[int]", "rirovovo3.core.QCircuit", "vqcresult_at")],
        "qcircuit_at": [("idxs: list[int]", "rirovovo3.core.QCircuit", "vqcresult_at")],
        "qprog_at": [("idxs: list[int]", "rirovovo3.core.QProg", "vqcresult_qprog_at")],
        "expval_at": [("idxs: list[int]", "float", "vqcresult_expval_at")],
        "expval_hamiltonian": [
            (
                f"hamiltonian: {HAM}, shots: int, model: {NOISE}, used_threads: int = 4, backend: str = 'CPU'",
                "list[float]",
                "vqcresult_expval_hamiltonian",
            ),
            (f"hamiltonian: {HAM}, used_threads: int = 4, backend: str = 'CPU'", "list[float]", "vqcresult_expval_hamiltonian_short"),
            (
                f"hamiltonian: {HAM}, idx_s: list[int], shots: int, model: {NOISE}, used_threads: int = 4, backend: str = 'CPU'",
                "float",
                "vqcresult_expval_hamiltonian_at",
            ),
            (
                f"hamiltonian: {HAM}, idx_s: list[int], used_threads: int = 4, backend: str = 'CPU'",
                "float",
                "vqcresult_expval_hamiltonian_at_short",
            ),
        ],
        "expval_pauli_operator": [
            (
                f"pauli_operator: {PAULI}, shots: int, model: {NOISE}, used_threads: int = 4, backend: str = 'CPU'",
                "list[float]",
                "vqcresult_expval_pauli",
            ),
            (f"pauli_operator: {PAULI}, used_threads: int = 4, backend: str = 'CPU'", "list[float]", "vqcresult_expval_pauli_short"),
            (
                f"pauli_operator: {PAULI}, idx_s: list[int], shots: int, model: {NOISE}, used_threads: int = 4, backend: str = 'CPU'",
                "float",
                "vqcresult_expval_pauli_at",
            ),
            (
                f"pauli_operator: {PAULI}, idx_s: list[int], used_threads: int = 4, backend: str = 'CPU'",
                "float",
                "vqcresult_expval_pauli_at_short",
            ),
        ],
    },
    "ParamExpression": {
        "__init__": [
            ("", "None", "param_expression_init"),
            (f"param_expression: {A}ParamExpression", "None", "param_expression_copy"),
        ],
        "calculate_expression_val": [("", "None", "param_expression_calculate_expression_val")],
        "get_expression_val": [("", "float", "param_expression_get_expression_val")],
        "calculate_gradient_val": [("arg0: float", "None", "param_expression_calculate_gradient_val")],
        "__str__": [("", "str", None)],
        "__add__": [(f"arg0: {A}ParamExpression", A + "ParamExpression", None), ("arg0: float", A + "ParamExpression", None)],
        "__radd__": [("arg0: float", A + "ParamExpression", None)],
        "__mul__": [(f"arg0: {A}ParamExpression", A + "ParamExpression", None), ("arg0: float", A + "ParamExpression", None)],
        "__rmul__": [("arg0: float", A + "ParamExpression", None)],
    },
}

CLASS_DOCS = {
    "Parameter": "parameter_class",
    "ResGradients": "res_gradients_class",
    "ResNGradients": "resn_gradients_class",
    "ResGradientsAndExpectation": "res_gae_class",
    "ResNResGradientsAndExpectation": "resn_gae_class",
    "AnsatzKit": "ansatzkit_class",
    "VQCResult": None,
    "ParamExpression": None,
}

present = [name for name in CLASS_ORDER if hasattr(ak, name)]


def test_module_docstring():
    assert ak.__doc__ == DOCS["module_doc"]


def test_module_holds_the_classes_in_registration_order_and_no_functions():
    public = [k for k in vars(ak) if not k.startswith("__")]
    expected = list(present)
    if "DiffMethod" in present:
        expected.insert(expected.index("DiffMethod") + 1, "ADJOINT_DIFF")
    assert public == expected
    assert not [v for v in vars(ak).values() if isinstance(v, types.BuiltinFunctionType)]


def test_all_nine_classes_are_registered():
    assert present == CLASS_ORDER


@pytest.mark.parametrize("name", [n for n in CLASS_DOCS if n in present])
def test_class_identity_and_docstring(name):
    cls = getattr(ak, name)
    assert cls.__module__ == "rirovovo3.ansatzkit"
    assert cls.__qualname__ == name
    key = CLASS_DOCS[name]
    assert cls.__doc__ == (DOCS[key] if key else None)


@pytest.mark.parametrize("name", [n for n in METHODS if n in present])
def test_methods_in_registration_order(name):
    cls = getattr(ak, name)
    names = [k for k in vars(cls) if k not in ("__doc__", "__module__", "__init__")]
    # The interoperability method comes before any method of the class.
    assert names[0] == "_pybind11_conduit_v1_"
    assert names[1:] == [k for k in METHODS[name] if k != "__init__"]


@pytest.mark.parametrize(
    "name,method",
    [(n, m) for n in METHODS if n in present for m in METHODS[n]],
)
def test_signatures_overload_order_and_docstrings(name, method):
    func = getattr(getattr(ak, name), method)
    overloads = [(s(name, args, ret), DOCS[key] if key else None) for args, ret, key in METHODS[name][method]]
    assert func.__doc__ == compose_doc(method, overloads)


@pytest.mark.parametrize("name", ["Parameter", "ResGradients", "ResNGradients", "ResGradientsAndExpectation", "ResNResGradientsAndExpectation"])
def test_classes_without_constructor_refuse_instantiation(name):
    with pytest.raises(TypeError, match=f"^rirovovo3.ansatzkit.{name}: No constructor defined!$"):
        getattr(ak, name)()


@pytest.mark.parametrize("name", [n for n in CLASS_ORDER if n in present])
def test_instances_take_no_new_attributes(name):
    cls = getattr(ak, name)
    assert "__dict__" not in vars(cls)


def test_unnamed_argument_is_positional_only():
    e = ak.ParamExpression()
    assert e.calculate_gradient_val(1.5) is None
    with pytest.raises(TypeError):
        e.calculate_gradient_val(dg_div_df=1.5)


def test_signatures_show_sibling_classes_module_qualified():
    # The package imports the siblings first, so their classes are known by
    # their Python names when this module registers its methods.
    import rirovovo3.core as core
    import rirovovo3.hamiltonian as ham

    assert core.QGate.__module__ == "rirovovo3.core"
    assert ham.Hamiltonian.__module__ == "rirovovo3.hamiltonian"


class TestDiffMethod:
    def test_value_name_and_equality(self):
        d = ak.DiffMethod.ADJOINT_DIFF
        assert ak.ADJOINT_DIFF is d
        assert ak.DiffMethod(1) == d
        assert d == 1 and d != 2 and not (d == None)  # noqa: E711
        assert d.value == 1 and int(d) == 1 and d.name == "ADJOINT_DIFF"

    def test_unknown_value_is_accepted_without_a_member(self):
        d = ak.DiffMethod(2)
        assert d.value == 2 and d != ak.ADJOINT_DIFF

    def test_members_and_pickling_state(self):
        assert list(ak.DiffMethod.__members__) == ["ADJOINT_DIFF"]
        assert ak.ADJOINT_DIFF.__getstate__() == 1
        fresh = ak.DiffMethod.__new__(ak.DiffMethod)
        fresh.__setstate__(1)
        assert fresh == ak.ADJOINT_DIFF

    def test_class_docstring_lists_the_member(self):
        assert ak.DiffMethod.__doc__ == DOCS["diff_method_class"] + "\n\nMembers:\n\n  ADJOINT_DIFF : " + DOCS["adjoint_diff"]

    def test_not_arithmetic(self):
        with pytest.raises(TypeError):
            ak.ADJOINT_DIFF < ak.ADJOINT_DIFF  # noqa: B015
        with pytest.raises(TypeError):
            ak.ADJOINT_DIFF | ak.ADJOINT_DIFF  # noqa: B015

    def test_own_methods_have_no_docstrings(self):
        assert ak.DiffMethod.__int__.__doc__ == f"__int__(self: {A}DiffMethod) -> int\n"
        assert ak.DiffMethod.__index__.__doc__ == f"__index__(self: {A}DiffMethod) -> int\n"
        assert ak.DiffMethod.__setstate__.__doc__ == f"__setstate__(self: {A}DiffMethod, state: int) -> None\n"
        assert ak.DiffMethod.__init__.__doc__ == f"__init__(self: {A}DiffMethod, value: int) -> None\n"
