"""VQCResult: the circuits made by AnsatzKit.__call__ and their expectation values."""
import numpy as np
import pytest

from rirovovo3 import ansatzkit as ak
from rirovovo3 import core
from rirovovo3.hamiltonian import Hamiltonian, PauliOperator


TERMS = {"Z0": 0.5, "X1": -1.0, "Z0 Z1": 0.25, "": 0.75}


@pytest.fixture
def result():
    vqc = ak.AnsatzKit()
    vqc.set_Param([2])
    vqc << core.RX(0, vqc.Param([0])) << core.RY(1, vqc.Param([1]))
    return vqc(np.array([[0.1, 0.2], [0.7, -0.4], [2.0, 1.0]]))


def closed_form(a, b):
    return 0.5 * np.cos(a) - 1.0 * np.sin(b) + 0.25 * np.cos(a) * np.cos(b) + 0.75


def test_empty_result():
    r = ak.VQCResult()
    assert r.circuits() == []
    assert r.expval_hamiltonian(Hamiltonian({"Z0": 1.0})) == []
    assert r.expval_pauli_operator(PauliOperator({"Z0": 1.0})) == []
    with pytest.raises(IndexError):
        r.at([0])


def test_expectations_over_all_circuits(result):
    expected = [closed_form(0.1, 0.2), closed_form(0.7, -0.4), closed_form(2.0, 1.0)]
    values = result.expval_hamiltonian(Hamiltonian(TERMS))
    assert values == pytest.approx(expected, abs=1e-12)
    assert result.expval_pauli_operator(PauliOperator(TERMS)) == pytest.approx(expected, abs=1e-12)
    assert [result.expval_at([k]) for k in range(3)] == values


def test_short_forms_equal_full_forms_without_noise(result):
    h = Hamiltonian(TERMS)
    model = core.NoiseModel()
    assert result.expval_hamiltonian(h) == result.expval_hamiltonian(h, 1, model)
    assert result.expval_hamiltonian(h, 2) == result.expval_hamiltonian(h, used_threads=8, backend="CPU")
    for k in range(3):
        assert result.expval_hamiltonian(h, [k]) == result.expval_hamiltonian(h)[k]
        assert result.expval_hamiltonian(h, [k], 1, model) == result.expval_hamiltonian(h)[k]
        assert result.expval_pauli_operator(PauliOperator(TERMS), [k]) == result.expval_hamiltonian(h)[k]


def test_full_form_leaves_the_callers_model_unchanged(result):
    model = core.NoiseModel()
    model.add_all_qubit_quantum_error(core.depolarizing_error(0.05), core.RX(0, 0.0).gate_type())
    values = result.expval_hamiltonian(Hamiltonian({"Z0": 1.0}), 50, model)
    assert len(values) == 3 and all(-1.0 <= v <= 1.0 for v in values)
    assert model.is_enabled()


def test_noisy_expectation_without_shots_is_refused(result):
    model = core.NoiseModel()
    model.add_all_qubit_quantum_error(core.depolarizing_error(0.05), core.RX(0, 0.0).gate_type())
    message = "^expval_hamiltonian: a noisy expectation value needs shots > 0, got 0$"
    with pytest.raises(ValueError, match=message):
        result.expval_hamiltonian(Hamiltonian({"Z0": 1.0}), 0, model)
    with pytest.raises(ValueError, match=message):
        result.expval_hamiltonian(Hamiltonian({"Z0": 1.0}), [0], 0, model)
    assert len(result.expval_hamiltonian(Hamiltonian({"Z0": 1.0}), 0, core.NoiseModel())) == 3


@pytest.mark.parametrize("p", [float("nan"), float("inf"), -0.5, 1.5, 2.0])
def test_depolarizing_probability_outside_the_unit_interval_is_refused(p):
    with pytest.raises(ValueError, match=r"^depolarizing_error: p must be a probability in \[0, 1\], got "):
        core.depolarizing_error(p)


def test_circuits_are_views_and_at_returns_copies(result):
    stored = result.circuits()
    before = len(result.at([0]).gate_operations())
    copy = result.at([0])
    copy << core.H(0)
    assert len(result.at([0]).gate_operations()) == before
    stored[0] << core.H(0)
    assert len(result.at([0]).gate_operations()) == before + 1
    assert len(result.qcircuit_at([0]).gate_operations()) == before + 1


def test_views_keep_the_result_alive():
    vqc = ak.AnsatzKit()
    vqc.set_Param([1])
    vqc << core.RX(0, vqc.Param([0]))
    circuits = vqc(np.array([[0.5], [0.25]])).circuits()
    import gc

    gc.collect()
    assert [c.gate_operations()[0].parameters() for c in circuits] == [[0.5], [0.25]]


def test_programs_get_new_names(result):
    assert result.qprog_at([1]).name() != result.qprog_at([1]).name()


def test_index_failures(result):
    with pytest.raises(IndexError):
        result.at([0, 0])
    with pytest.raises(RuntimeError):
        result.at([4])
    with pytest.raises(IndexError):
        result.expval_at([0])  # nothing computed yet
    with pytest.raises(TypeError):
        result.expval_hamiltonian(Hamiltonian(TERMS), -1)


@pytest.mark.parametrize(
    "backend,message",
    [
        ("CPU", ""),
        ("GPU", "GPU not supported by software package or machine; falling back to CPU.\n"),
        ("cpu", "The backend is invalid. It should be 'CPU' or 'GPU',falling back to CPU.\n"),
    ],
)
def test_backend_choice_computes_on_the_cpu(result, capfd, backend, message):
    h = Hamiltonian(TERMS)
    expected = result.expval_hamiltonian(h)
    capfd.readouterr()
    assert result.expval_hamiltonian(h, 4, backend) == expected
    assert capfd.readouterr().err == message * 3
