"""Korvex3 quantum library for Python: gates and circuits (``core``), Pauli
operators and Hamiltonians (``hamiltonian``), and variational circuits with
adjoint gradients (``ansatzkit``)."""

# The siblings register their classes first, so that the signatures of
# ansatzkit show them under their module-qualified names.
from . import core
from . import hamiltonian
from . import ansatzkit

__all__ = ["core", "hamiltonian", "ansatzkit"]
