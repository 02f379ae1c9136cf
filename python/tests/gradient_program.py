"""The source of the gradient program that tests run in fresh interpreters, where the
OpenMP runtime reads its environment as it starts or the process forks."""
import textwrap


def gradients_source(qubits):
    """Imports and `gradients(angle)`: the adjoint gradients of Z0 Z1 + 0.5 X5 after RY on
    every one of `qubits` qubits (one parameter each, all at `angle`) and a CNOT chain."""
    return textwrap.dedent(
        f"""
        import json
        import numpy as np
        from rirovovo3.ansatzkit import ADJOINT_DIFF, AnsatzKit
        from rirovovo3.core import CNOT, RY
        from rirovovo3.hamiltonian import Hamiltonian


        def gradients(angle):
            vqc = AnsatzKit()
            vqc.set_Param([{qubits}], ["qubit"])
            for q in range({qubits}):
                vqc << RY(q, vqc.Param([q]))
            for q in range({qubits} - 1):
                vqc << CNOT(q, q + 1)
            hamiltonian = Hamiltonian({{"Z0 Z1": 1.0, "X5": 0.5}})
            return vqc.get_gradients(np.full({qubits}, angle), hamiltonian, ADJOINT_DIFF).gradients()
        """
    )


def gradients_here(qubits, angle):
    """The gradients of `gradients_source(qubits)` at `angle`, in this interpreter."""
    namespace = {}
    exec(gradients_source(qubits), namespace)
    return namespace["gradients"](angle)
