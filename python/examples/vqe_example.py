"""Variational ground state of a transverse-field Ising chain.

Builds a hardware-efficient ansatz with AnsatzKit, binds a NumPy array of
angles and runs plain gradient descent on the energy, with the gradients
from one adjoint sweep per step. At the end it prints the exact ground energy
from NumPy beside the value reached.

    PYTHONPATH=build/python .venv/bin/python python/examples/vqe_example.py
"""
import numpy as np

from rirovovo3.ansatzkit import ADJOINT_DIFF, AnsatzKit
from rirovovo3.core import CNOT, RY, RZ
from rirovovo3.hamiltonian import Hamiltonian

QUBITS = 5
LAYERS = 3
COUPLING = 1.0  # J
FIELD = 1.0  # h: the chain sits at its critical point
STEPS = 200
LEARNING_RATE = 0.1


def ising_terms(n, coupling, field):
    """H = -J Σ Z_i Z_{i+1} - h Σ X_i on an open chain, as label -> coefficient."""
    terms = {f"Z{i} Z{i + 1}": -coupling for i in range(n - 1)}
    terms.update({f"X{i}": -field for i in range(n)})
    return terms


def dense_matrix(terms, n):
    """The Hamiltonian as a 2^n x 2^n matrix, qubit 0 the least significant bit."""
    paulis = {
        "I": np.eye(2),
        "X": np.array([[0, 1], [1, 0]]),
        "Y": np.array([[0, -1j], [1j, 0]]),
        "Z": np.array([[1, 0], [0, -1]]),
    }
    total = np.zeros((2**n, 2**n), dtype=complex)
    for label, coef in terms.items():
        letters = ["I"] * n
        for token in label.split():
            letters[int(token[1:])] = token[0]
        m = np.array([[1.0]], dtype=complex)
        for q in reversed(range(n)):
            m = np.kron(m, paulis[letters[q]])
        total += coef * m
    return total


def hardware_efficient_ansatz(n, layers):
    """Per layer: RY and RZ on every qubit, then a CNOT ladder."""
    vqc = AnsatzKit()
    vqc.set_Param([layers, n, 2], ["layer", "qubit", "angle"])
    for layer in range(layers):
        for q in range(n):
            vqc << RY(q, vqc.Param([layer, q, 0]))
            vqc << RZ(q, vqc.Param([layer, q, 1]))
        for q in range(n - 1):
            vqc << CNOT(q, q + 1)
    return vqc


def main():
    terms = ising_terms(QUBITS, COUPLING, FIELD)
    hamiltonian = Hamiltonian(terms)
    vqc = hardware_efficient_ansatz(QUBITS, LAYERS)

    rng = np.random.default_rng(7)
    params = rng.uniform(-0.1, 0.1, vqc.mutable_parameter_total())
    print(f"{QUBITS}-qubit transverse-field Ising chain, {vqc.mutable_parameter_total()} parameters")
    for step in range(STEPS + 1):
        result = vqc.get_gradients_and_expectation(params, hamiltonian, ADJOINT_DIFF)
        gradients = np.array(result.gradients())
        if step == 0:
            print("adjoint gradients at the start:")
            print(np.array2string(gradients.reshape(LAYERS, QUBITS, 2), precision=5, suppress_small=True))
        if step % 20 == 0:
            print(f"step {step:4d}   energy {result.expectation_val(): .8f}   |gradient| {np.linalg.norm(gradients):.2e}")
        if step < STEPS:
            params -= LEARNING_RATE * gradients

    exact = np.linalg.eigvalsh(dense_matrix(terms, QUBITS))[0]
    reached = result.expectation_val()
    print(f"variational energy {reached: .8f}")
    print(f"exact ground energy {exact: .8f}")
    print(f"relative error      {abs(reached - exact) / abs(exact):.2e}")


if __name__ == "__main__":
    main()
