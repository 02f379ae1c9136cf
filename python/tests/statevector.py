"""A small dense state-vector simulator in NumPy, independent of the library,
for checking expectation values. Qubit q is bit q of the amplitude index."""
import numpy as np

I2 = np.eye(2, dtype=complex)
X = np.array([[0, 1], [1, 0]], dtype=complex)
Y = np.array([[0, -1j], [1j, 0]], dtype=complex)
Z = np.array([[1, 0], [0, -1]], dtype=complex)
H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
PAULI = {"I": I2, "X": X, "Y": Y, "Z": Z}


def rx(t):
    return np.cos(t / 2) * I2 - 1j * np.sin(t / 2) * X


def ry(t):
    return np.cos(t / 2) * I2 - 1j * np.sin(t / 2) * Y


def rz(t):
    return np.cos(t / 2) * I2 - 1j * np.sin(t / 2) * Z


def u3(theta, phi, lam):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -np.exp(1j * lam) * s], [np.exp(1j * phi) * s, np.exp(1j * (phi + lam)) * c]])


def zero_state(n):
    psi = np.zeros(2**n, dtype=complex)
    psi[0] = 1
    return psi


def apply_1q(psi, n, q, m):
    t = psi.reshape([2] * n)  # axis k is qubit n-1-k
    axis = n - 1 - q
    t = np.moveaxis(np.tensordot(m, t, axes=([1], [axis])), 0, axis)
    return t.reshape(-1)


def apply_controlled_1q(psi, n, control, target, m):
    out = psi.copy()
    idx = np.arange(2**n)
    on = (idx >> control) & 1 == 1
    applied = apply_1q(psi, n, target, m)
    out[on] = applied[on]
    return out


def apply_cnot(psi, n, control, target):
    return apply_controlled_1q(psi, n, control, target, X)


def pauli_matrix(label, n):
    """Dense matrix of a sparse label such as "X0 Z1" on n qubits."""
    letters = ["I"] * n
    for tok in label.split():
        letters[int(tok[1:])] = tok[0]
    m = np.array([[1]], dtype=complex)
    for q in reversed(range(n)):  # highest qubit is the most significant bit
        m = np.kron(m, PAULI[letters[q]])
    return m


def hamiltonian_matrix(terms, n):
    return sum(c * pauli_matrix(label, n) for label, c in terms.items())


def expectation(psi, terms, n):
    """Σ Re(c)·⟨ψ|P|ψ⟩, the real part of each coefficient as the library uses it."""
    return float(sum(np.real(c) * np.real(np.vdot(psi, pauli_matrix(label, n) @ psi)) for label, c in terms.items()))
