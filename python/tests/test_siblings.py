"""The small sibling layer: gate makers, noise model and observables that
ansatzkit takes as arguments."""
import pytest

from rirovovo3 import core, hamiltonian


@pytest.mark.parametrize(
    "make,name,qubits,params",
    [
        (lambda: core.H(2), "H", [2], []),
        (lambda: core.X(0), "X", [0], []),
        (lambda: core.Y(1), "Y", [1], []),
        (lambda: core.Z(3), "Z", [3], []),
        (lambda: core.CNOT(0, 1), "CNOT", [0, 1], []),
        (lambda: core.RX(1, 0.5), "RX", [1], [0.5]),
        (lambda: core.RY(0, -0.25), "RY", [0], [-0.25]),
        (lambda: core.RZ(4, 1.0), "RZ", [4], [1.0]),
        (lambda: core.U3(0, 0.1, 0.2, 0.3), "U3", [0], [0.1, 0.2, 0.3]),
    ],
)
def test_gate_makers(make, name, qubits, params):
    g = make()
    assert isinstance(g, core.QGate)
    assert g.name() == name
    assert g.qubits() == qubits
    assert g.target_qubits() == qubits
    assert g.control_qubits() == []
    assert g.parameters() == pytest.approx(params)
    assert g.is_dagger() is False


def test_gate_kind_is_its_integer():
    assert core.H(0).gate_type() == 11
    assert core.RX(0, 0.0).gate_type() == 16


def test_qgate_is_not_made_from_python():
    with pytest.raises(TypeError, match="No constructor defined"):
        core.QGate()


def test_noise_model_enabled_after_registering_an_error():
    model = core.NoiseModel()
    assert model.is_enabled() is False
    model.add_all_qubit_quantum_error(core.depolarizing_error(0.1), core.H(0).gate_type())
    assert model.is_enabled() is True


@pytest.mark.parametrize("cls", [hamiltonian.Hamiltonian, hamiltonian.PauliOperator])
def test_observables_from_dict_and_text(cls):
    op = cls(pauli_with_coef_s={"X0 Z1": 1.0})
    assert str(op) == "{ qubit_total = 2, pauli_with_coef_s = { 'X0 Z1 ':1 + 0j, } }"
    assert str(cls({"Y2": 0.5 + 2j})) == "{ qubit_total = 3, pauli_with_coef_s = { 'Y2 ':0.5 + 2j, } }"


@pytest.mark.parametrize("cls", [hamiltonian.Hamiltonian, hamiltonian.PauliOperator])
@pytest.mark.parametrize(
    "coef",
    [float("nan"), float("inf"), -float("inf"), complex(0, float("nan")), complex(float("inf"), 1), complex("infj")],
    ids=["nan", "inf", "-inf", "nan-imag", "inf-real", "inf-imag"],
)
def test_observables_refuse_coefficients_that_are_not_finite(cls, coef):
    with pytest.raises(ValueError) as e:
        cls({"Z0": 1.0, "X1": coef})
    assert str(e.value) == f"{cls.__name__}: the coefficient of 'X1' is not finite"
    # Huge but finite coefficients are numbers like any other.
    assert str(cls({"X1": 1e300})).startswith("{ qubit_total = 2")


def test_no_implicit_conversion_into_observables():
    # A dict is not silently taken where a Hamiltonian object is expected.
    from rirovovo3 import ansatzkit as ak

    import numpy as np

    vqc = ak.AnsatzKit()
    vqc.set_Param([1])
    with pytest.raises(TypeError):
        vqc.get_gradients(np.zeros(1), {"Z0": 1.0}, ak.ADJOINT_DIFF)


def test_circuit_appends_in_place_and_shows_its_gates():
    c = core.QCircuit()
    assert (c << core.H(0)) is c
    inner = core.QCircuit()
    inner << core.CNOT(0, 1)
    assert ((c << inner) << core.RZ(1, 0.5)) is c
    assert [g.name() for g in c.gate_operations()] == ["H", "CNOT", "RZ"]
    assert sorted(c.qubits()) == [0, 1]


def test_programs_are_named_apart():
    assert core.QProg().name() != core.QProg().name()


@pytest.mark.parametrize(
    "make,kind,qubits,angles",
    [
        (lambda e: core.RX(2, e), 16, [2], [0.0]),
        (lambda e: core.RY(0, e), 17, [0], [0.0]),
        (lambda e: core.RZ(1, e), 18, [1], [0.0]),
        (lambda e: core.U3(0, 0.5, 0.25, e), 22, [0], [0.5, 0.25, 0.0]),
        (lambda e: core.U3(0, e, 0.5, 1.5), 22, [0], [0.0, 0.5, 1.5]),
        (lambda e: core.CRX(0, 1, e), 48, [0, 1], [0.0]),
        (lambda e: core.CRZ(3, 1, e), 50, [3, 1], [0.0]),
        (lambda e: core.CP(0, 1, e), 29, [0, 1], [0.0]),
        (lambda e: core.RZZ(1, 2, e), 33, [1, 2], [0.0]),
        (lambda e: core.CU(0, 1, 0.1, 0.2, 0.3, e), 28, [0, 1], [0.1, 0.2, 0.3, 0.0]),
    ],
)
def test_variational_builders_take_expressions(make, kind, qubits, angles):
    from rirovovo3 import ansatzkit as ak

    g = make(ak.ParamExpression())  # an empty expression evaluates to 0
    assert isinstance(g, core.VariationalQuantumGate)
    assert g.gate_type() == kind and g.qubits() == qubits and g.has_mutable_param()
    assert g.to_qgate().parameters() == pytest.approx(angles)


def test_fixed_and_variational_forms_share_a_name():
    assert isinstance(core.RX(0, 0.25), core.QGate)
    with pytest.raises(TypeError):
        core.RX(0, "theta")
