"""Adjoint gradient of a deep circuit from Python: N one-parameter RY gates
on 4 qubits (gate i on qubit i mod 4, angle element i), get_gradients of Z0.
Each N runs in its own process, so the peak resident memory printed is that
call's process alone (interpreter and modules included). Prints the time of
one call and the peak beside the goal: memory linear in N, N = 30,000 in
under 1 s and 300 MB. By hand, not in CI.

  PYTHONPATH=build/python .venv/bin/python bench/Variational/deep_gradient.py [--sizes 1000 2000 ...]
  ... deep_gradient.py --worker N          (one measurement; internal)
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import time

QUBITS = 4
GOAL_N = 30000
GOAL_SECONDS = 1.0
GOAL_BYTES = 300 * 2**20


def worker(n):
    import numpy as np

    import rirovovo3  # noqa: F401  (the sibling modules first)
    from rirovovo3 import ansatzkit as ak
    from rirovovo3 import core
    from rirovovo3.hamiltonian import Hamiltonian

    vqc = ak.AnsatzKit()
    vqc.set_Param([n])
    for i in range(n):
        vqc << core.RY(i % QUBITS, vqc.Param([i]))
    values = np.linspace(-3.0, 3.0, n)
    z0 = Hamiltonian({"Z0": 1.0})
    start = time.perf_counter()
    gradients = vqc.get_gradients(values, z0, ak.DiffMethod.ADJOINT_DIFF)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    g = gradients.gradients()
    print(json.dumps({"n": n, "seconds": seconds, "peak_bytes": peak, "first": g[0], "last": g[-1]}))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1000, 2000, 4000, 8000, 30000])
    parser.add_argument("--worker", type=int)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker)
        return 0
    rows = []
    for n in args.sizes:
        done = subprocess.run([sys.executable, __file__, "--worker", str(n)], capture_output=True, text=True,
                              env=dict(os.environ))
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        if done.returncode != 0 or not lines:
            print(f"N={n:6d}  failed (exit {done.returncode}) {done.stderr.strip()[-400:]}", flush=True)
            continue
        r = json.loads(lines[-1])
        rows.append(r)
        goal = ""
        if n == GOAL_N:
            ok = r["seconds"] < GOAL_SECONDS and r["peak_bytes"] < GOAL_BYTES
            goal = f"  goal < {GOAL_SECONDS:.0f} s and < {GOAL_BYTES / 2**20:.0f} MB: {'ok' if ok else 'MISSED'}"
        print(f"N={n:6d}  get_gradients {r['seconds']:8.3f} s  peak {r['peak_bytes'] / 2**20:8.1f} MB  "
              f"per gate {r['peak_bytes'] / n / 1024:7.1f} KiB{goal}", flush=True)
    if len(rows) >= 2:
        a, b = rows[-2], rows[-1]
        growth = (b["peak_bytes"] - a["peak_bytes"]) / (b["n"] - a["n"])
        print(f"peak growth between N={a['n']} and N={b['n']}: {growth / 1024:.2f} KiB per gate "
              f"(goal: flat in N, memory linear)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
