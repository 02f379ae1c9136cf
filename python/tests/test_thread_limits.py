"""Adjoint gradients under the OpenMP runtime's stack size and an address-space
limit, as a shared machine sets them: each run is a fresh interpreter, whose
runtime reads the environment as it starts, and gives the gradients of a run
without the limit instead of ending the process."""
import json
import os
import resource
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from rirovovo3 import ansatzkit as ak
from rirovovo3.core import CNOT, RY
from rirovovo3.hamiltonian import Hamiltonian

QUBITS = 22

# RY on every qubit (one parameter each), then a CNOT chain.
PROGRAM = textwrap.dedent(
    f"""
    import json
    import numpy as np
    from rirovovo3.ansatzkit import ADJOINT_DIFF, AnsatzKit
    from rirovovo3.core import CNOT, RY
    from rirovovo3.hamiltonian import Hamiltonian

    vqc = AnsatzKit()
    vqc.set_Param([{QUBITS}], ["qubit"])
    for q in range({QUBITS}):
        vqc << RY(q, vqc.Param([q]))
    for q in range({QUBITS} - 1):
        vqc << CNOT(q, q + 1)
    result = vqc.get_gradients(np.full({QUBITS}, 0.3), Hamiltonian({{"Z0 Z1": 1.0, "X5": 0.5}}), ADJOINT_DIFF)
    print(json.dumps(result.gradients()))
    """
)


def reference_gradients():
    vqc = ak.AnsatzKit()
    vqc.set_Param([QUBITS], ["qubit"])
    for q in range(QUBITS):
        vqc << RY(q, vqc.Param([q]))
    for q in range(QUBITS - 1):
        vqc << CNOT(q, q + 1)
    return vqc.get_gradients(np.full(QUBITS, 0.3), Hamiltonian({"Z0 Z1": 1.0, "X5": 0.5}), ak.ADJOINT_DIFF).gradients()


@pytest.mark.parametrize(
    "stack, kib",
    [("256M", 1000000), ("64M", 450000), ("1G", 2000000)],
    ids=["256M-under-1000000KiB", "64M-under-450000KiB", "1G-under-2000000KiB"],
)
def test_gradients_keep_to_the_runtimes_stack_size(stack, kib):
    env = dict(os.environ, OMP_NUM_THREADS="4", OMP_STACKSIZE=stack, PYTHONPATH=os.pathsep.join(sys.path))

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

    run = subprocess.run(
        [sys.executable, "-c", PROGRAM], env=env, preexec_fn=limit, capture_output=True, text=True, timeout=300
    )
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == pytest.approx(reference_gradients(), abs=1e-12)
