"""The gradient result containers: lookups, their failures, data and text forms."""
import numpy as np
import pytest

from rirovovo3 import ansatzkit as ak
from rirovovo3 import core
from rirovovo3.hamiltonian import Hamiltonian


# One qubit per parameter, RX then measure Z: E = Σ c_q cos θ_q, dE/dθ_q = -c_q sin θ_q.
COEFS = [1.0, 0.5, -2.0]


def rx_circuit(n):
    vqc = ak.AnsatzKit()
    vqc.set_Param([n])
    for q in range(n):
        vqc << core.RX(q, vqc.Param([q]))
    return vqc


def ham(n):
    return Hamiltonian({f"Z{q}": COEFS[q] for q in range(n)})


def g(v):
    return "%g" % v


@pytest.fixture
def theta():
    return np.array([0.3, -1.2, 2.5])


def test_values_against_the_closed_form(theta):
    r = rx_circuit(3).get_gradients_and_expectation(theta, ham(3), ak.ADJOINT_DIFF)
    assert r.expectation_val() == pytest.approx(sum(c * np.cos(t) for c, t in zip(COEFS, theta)), abs=1e-12)
    assert r.gradients() == pytest.approx([-c * np.sin(t) for c, t in zip(COEFS, theta)], abs=1e-12)


def test_record_lookups(theta):
    r = rx_circuit(3).get_gradients(theta, ham(3), ak.ADJOINT_DIFF)
    grads = r.gradients()
    assert len(r) == 3
    assert [r.at(i) for i in range(3)] == grads
    # Every record carries the shape [1]: [0] and [1] pass, [2] runs past it.
    assert r.at([0]) == grads[0] and r.at([1]) == grads[1] and r.at([]) == grads[0]
    with pytest.raises(IndexError, match="^vector$"):
        r.at(3)
    with pytest.raises(IndexError, match="^vector$"):
        r.at([0, 0])
    with pytest.raises(RuntimeError):
        r.at([2])
    with pytest.raises(TypeError):
        r.at(-1)


def test_record_with_expectation(theta):
    r = rx_circuit(3).get_gradients_and_expectation(theta, ham(3), ak.ADJOINT_DIFF)
    assert r.data() == (r.expectation_val(), r.gradients())
    assert [r.at(i) for i in range(3)] == r.gradients() and r.at([1]) == r.gradients()[1]
    with pytest.raises(IndexError, match="^vector$"):
        r.at(3)
    with pytest.raises(TypeError):
        len(r)


def test_text_forms(theta):
    vqc = rx_circuit(2)
    h = ham(2)
    r = vqc.get_gradients(theta[:2], h, ak.ADJOINT_DIFF)
    a, b = r.gradients()
    body = f"{{Parameter.at([0]):{g(a)},Parameter.at([1]):{g(b)}}}"
    assert str(r) == f"{{gradient(double):{body}}}"
    e = vqc.get_gradients_and_expectation(theta[:2], h, ak.ADJOINT_DIFF)
    inner = f'{{"expectation":{g(e.expectation_val())},"gradients":{body}}}'
    assert str(e) == "(gradient and expectation)" + inner
    two = vqc.get_gradients(np.concatenate([theta[:2], theta[:2]]), h, 2, ak.ADJOINT_DIFF)
    assert str(two) == f"(gradient(double)):[{body},{body}]"
    one = vqc.get_gradients_and_expectation(theta[:2], h, 1, ak.ADJOINT_DIFF)
    assert str(one) == f"((gradient and expectation)):[{inner}]"


def test_six_significant_digits():
    # RX(θ) with Z: gradient -sin θ; pick θ so that the values need rounding.
    vqc = rx_circuit(1)
    r = vqc.get_gradients(np.array([-1e-07]), Hamiltonian({"Z0": 1.0}), ak.ADJOINT_DIFF)
    assert str(r) == "{gradient(double):{Parameter.at([0]):1e-07}}"
    r = vqc.get_gradients(np.array([np.pi / 2]), Hamiltonian({"Z0": 123456789.0}), ak.ADJOINT_DIFF)
    assert str(r) == "{gradient(double):{Parameter.at([0]):-1.23457e+08}}"


def test_batches(theta):
    vqc = rx_circuit(3)
    data = np.concatenate([theta, -theta])
    grads = vqc.get_gradients(data, ham(3), 2, ak.ADJOINT_DIFF)
    assert len(grads) == 2
    assert grads.data() == [grads.at(0).gradients(), grads.at(1).gradients()]
    with pytest.raises(RuntimeError) as e:
        grads.at(2)
    assert str(e.value) == "ResN<ResGradients>::at : idx out of range\n"
    both = vqc.get_gradients_and_expectation(data, ham(3), 2, ak.ADJOINT_DIFF)
    assert both.data() == [both.at(0).data(), both.at(1).data()]
    assert isinstance(both.data()[0], tuple)
    with pytest.raises(RuntimeError) as e:
        both.at(2)
    assert str(e.value) == "ResN<ResGradientsAndExpectation>::at : idx out of range\n"


def test_group_copy_outlives_its_batch(theta):
    batch = rx_circuit(3).get_gradients_and_expectation(theta, ham(3), 1, ak.ADJOINT_DIFF)
    first = batch.at(0)
    expected = batch.data()[0]
    del batch
    assert first.data() == expected


def test_empty_batches():
    vqc = rx_circuit(1)
    grads = vqc.get_gradients(np.zeros(0), ham(1), 0, ak.ADJOINT_DIFF)
    assert (str(grads), len(grads), grads.data()) == ("(gradient(double)):[]", 0, [])
    both = vqc.get_gradients_and_expectation(np.zeros(0), ham(1), 0, ak.ADJOINT_DIFF)
    assert (str(both), len(both), both.data()) == ("((gradient and expectation)):[]", 0, [])
