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

import pytest
from gradient_program import gradients_here, gradients_source

QUBITS = 22

# The gradients at 0.3, printed as JSON.
PROGRAM = gradients_source(QUBITS) + "\nprint(json.dumps(gradients(0.3)))\n"


def reference_gradients():
    return gradients_here(QUBITS, 0.3)


# Another extension loads the runtime first, as the process started, and the script
# then lowers the stack size before importing the package: the runtime keeps the
# size it read, so its threads take 1 GiB each, not 8 MiB.
RUNTIME_LOADED_FIRST = textwrap.dedent(
    """
    import ctypes
    import os

    ctypes.CDLL("libgomp.so.1")
    os.environ["OMP_STACKSIZE"] = "8M"
    """
)


def gradients_in_fresh_interpreter(stack, kib, prelude=""):
    """The gradients PROGRAM prints, run after `prelude` in a fresh interpreter started
    with OMP_STACKSIZE=`stack` under an address-space limit of `kib` KiB."""
    env = dict(os.environ, OMP_NUM_THREADS="4", OMP_STACKSIZE=stack, PYTHONPATH=os.pathsep.join(sys.path))

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

    run = subprocess.run(
        [sys.executable, "-c", prelude + PROGRAM],
        env=env,
        preexec_fn=limit,
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


@pytest.mark.parametrize(
    "stack, kib",
    [("256M", 1000000), ("64M", 450000), ("1G", 2000000), ("+512M", 1500000)],
    ids=["256M-under-1000000KiB", "64M-under-450000KiB", "1G-under-2000000KiB", "signed-512M-under-1500000KiB"],
)
def test_gradients_keep_to_the_runtimes_stack_size(stack, kib):
    assert gradients_in_fresh_interpreter(stack, kib) == pytest.approx(reference_gradients(), abs=1e-12)


@pytest.mark.parametrize("kib", [1500000, 3000000], ids=lambda kib: f"under-{kib}KiB")
def test_gradients_keep_to_the_stack_size_the_runtime_read_before_the_package(kib):
    gradients = gradients_in_fresh_interpreter("1G", kib, RUNTIME_LOADED_FIRST)
    assert gradients == pytest.approx(reference_gradients(), abs=1e-12)
