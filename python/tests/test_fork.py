"""Adjoint gradients in processes that fork() made after the parent ran its teams, as
a process pool of the "fork" start method (Python's default on Linux) does for a
parameter sweep: each child gives the gradients a fresh process gives, where it used
to wait for ever on the parent's pool threads. Each run is a fresh interpreter with a
time limit, so a child that hangs fails the test."""
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest
from gradient_program import gradients_source

QUBITS = 18
ANGLES = [0.1, 0.2, 0.3, 0.4]

SCRIPT = gradients_source(QUBITS) + textwrap.dedent(
    f"""
    import multiprocessing
    import os
    import sys


    def pool_sweep(method):
        with multiprocessing.get_context(method).Pool(2) as pool:
            return pool.map(gradients, {ANGLES})


    def forked_gradients():
        read, write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read)
            with os.fdopen(write, "w") as out:
                out.write(json.dumps(gradients(0.3)))
            os._exit(0)
        os.close(write)
        with os.fdopen(read) as got:
            text = got.read()
        _, status = os.waitpid(pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        return json.loads(text)


    if __name__ == "__main__":
        parent = gradients(0.3)  # the parent's teams start first
        if sys.argv[1] == "pool":
            print(json.dumps({{"fork": pool_sweep("fork"), "spawn": pool_sweep("spawn")}}))
        else:
            print(json.dumps({{"parent": parent, "child": forked_gradients()}}))
    """
)


def run_script(tmp_path, mode):
    """What SCRIPT prints in `mode`, run in a fresh interpreter with four OpenMP threads."""
    script = tmp_path / "fork_sweep.py"
    script.write_text(SCRIPT)
    env = dict(os.environ, OMP_NUM_THREADS="4", PYTHONPATH=os.pathsep.join(sys.path))
    # A session of its own, so that a run that hangs is ended with every child it forked.
    run = subprocess.Popen(
        [sys.executable, str(script), mode],
        env=env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    try:
        out, err = run.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        os.killpg(run.pid, signal.SIGKILL)
        run.communicate()
        pytest.fail(f"the {mode} run did not end: a forked child waits for ever")
    assert run.returncode == 0, err
    return json.loads(out)


def test_a_fork_started_pool_sweeps_as_a_spawn_started_one(tmp_path):
    sweep = run_script(tmp_path, "pool")
    assert len(sweep["fork"]) == len(ANGLES)
    assert sweep["fork"] == sweep["spawn"]


def test_a_forked_child_gives_the_parents_gradients(tmp_path):
    got = run_script(tmp_path, "fork")
    assert len(got["child"]) == QUBITS
    assert got["child"] == got["parent"]
