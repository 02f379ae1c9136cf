"""Random ansätze end to end: adjoint gradients from Python against central
finite differences, expectation values against a NumPy state vector."""
import contextlib
import io

import numpy as np
import pytest

import statevector as sv
from expected_docs import DOCS
from rirovovo3 import ansatzkit as ak
from rirovovo3 import core
from rirovovo3.hamiltonian import Hamiltonian



def random_ansatz(rng, n, layers):
    """A hardware-efficient ansatz with fixed gates mixed in and some angles
    given as expressions. Returns the circuit, the parameter count and a
    function giving the NumPy state for a parameter vector."""
    vqc = ak.AnsatzKit()
    count = 2 * n * layers
    vqc.set_Param([layers, 2 * n])
    ops = []  # (kind, qubits, angle function of the parameter vector or fixed numbers)
    for q in range(n):
        vqc << core.H(q)
        ops.append(("H", (q,), None))
    for layer in range(layers):
        for q in range(n):
            i, j = layer * 2 * n + 2 * q, layer * 2 * n + 2 * q + 1
            pi, pj = vqc.Param([layer, 2 * q]), vqc.Param([layer, 2 * q + 1])
            kind = rng.choice(["RX", "RY", "RZ"])
            scale, shift = float(rng.uniform(0.5, 2.0)), float(rng.uniform(-1, 1))
            if rng.random() < 0.5:
                vqc << getattr(core, kind)(q, scale * pi + shift)
                ops.append((kind, (q,), lambda t, i=i, a=scale, b=shift: a * t[i] + b))
            else:
                vqc << getattr(core, kind)(q, pi)
                ops.append((kind, (q,), lambda t, i=i: t[i]))
            vqc << core.RY(q, pj * pi)
            ops.append(("RY", (q,), lambda t, i=i, j=j: t[i] * t[j]))
        fixed = [float(x) for x in rng.uniform(-np.pi, np.pi, 3)]
        q = int(rng.integers(n))
        vqc << core.U3(q, *fixed)
        ops.append(("U3", (q,), fixed))
        for q in range(n - 1):
            vqc << core.CNOT(q, q + 1)
            ops.append(("CNOT", (q, q + 1), None))

    def state(theta):
        psi = sv.zero_state(n)
        for kind, qubits, angle in ops:
            if kind == "H":
                psi = sv.apply_1q(psi, n, qubits[0], sv.H)
            elif kind == "CNOT":
                psi = sv.apply_cnot(psi, n, *qubits)
            elif kind == "U3":
                psi = sv.apply_1q(psi, n, qubits[0], sv.u3(*angle))
            else:
                m = {"RX": sv.rx, "RY": sv.ry, "RZ": sv.rz}[kind](angle(theta))
                psi = sv.apply_1q(psi, n, qubits[0], m)
        return psi

    return vqc, count, state


def random_hamiltonian(rng, n, terms=6):
    out = {}
    letters = "XYZ"
    for k in range(terms):
        qubits = sorted(rng.choice(n, size=int(rng.integers(1, min(n, 3) + 1)), replace=False))
        # The first three terms make sure X, Y and Z all appear.
        first = letters[k] if k < 3 else letters[int(rng.integers(3))]
        label = " ".join((first if idx == 0 else letters[int(rng.integers(3))]) + str(q) for idx, q in enumerate(qubits))
        out[label] = out.get(label, 0.0) + float(rng.uniform(-1.5, 1.5))
    return out


@pytest.mark.parametrize("n,layers,seed", [(4, 2, 1), (5, 2, 2), (6, 1, 3), (4, 3, 4)])
def test_gradients_and_expectation(n, layers, seed):
    rng = np.random.default_rng(seed)
    vqc, count, state = random_ansatz(rng, n, layers)
    terms = random_hamiltonian(rng, n)
    assert {"X", "Y", "Z"} <= {tok[0] for label in terms for tok in label.split()}
    h = Hamiltonian(terms)
    theta = rng.uniform(-np.pi, np.pi, count)

    result = vqc.get_gradients_and_expectation(theta, h, ak.ADJOINT_DIFF)
    assert result.expectation_val() == pytest.approx(sv.expectation(state(theta), terms, n), abs=1e-10)

    def energy(t):
        return vqc.get_gradients_and_expectation(t, h, ak.ADJOINT_DIFF).expectation_val()

    step = 1e-5
    fd = []
    for i in range(count):
        e = np.zeros(count)
        e[i] = step
        fd.append((energy(theta + e) - energy(theta - e)) / (2 * step))
    assert result.gradients() == pytest.approx(fd, abs=1e-7)
    assert vqc.get_gradients(theta, h, ak.ADJOINT_DIFF).gradients() == result.gradients()

    # The generated circuit gives the same expectation through VQCResult.
    circuits = vqc(theta.reshape(1, layers, 2 * n))
    assert circuits.expval_hamiltonian(h) == pytest.approx([result.expectation_val()], abs=1e-10)


def run_example(text):
    """Runs the >>> lines of a docstring as written; returns what they print."""
    code = "\n".join(line[4:] for line in text.splitlines() if line.startswith(">>> "))
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(compile(code, "<docstring example>", "exec"), {})
    return out.getvalue()


def test_module_docstring_example():
    printed = run_example(DOCS["module_doc"]).splitlines()
    theta, phi = 0.5, 1.2
    # H, then RY(phi) on qubit 0; RX(theta) on qubit 1; observable X0 Z1.
    assert float(printed[0]) == pytest.approx(np.cos(phi) * np.cos(theta), abs=1e-12)
    assert eval(printed[1]) == pytest.approx([-np.cos(phi) * np.sin(theta), -np.sin(phi) * np.cos(theta)], abs=1e-12)


def test_class_docstring_example():
    assert run_example(DOCS["ansatzkit_class"]) == ""
