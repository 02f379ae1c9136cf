"""Side-by-side timing of this library and the peer simulators on four
workloads, each backend in its own process: one adjoint gradient and one <H>
of a hardware-efficient ansatz (4 layers of RY, RZ on every qubit and a CNOT
ring; a 20-term random Pauli Hamiltonian), a random 200-gate circuit of H,
RX, RZ, CNOT and CZ, and one adjoint gradient of Z0 over a deep circuit of
one-parameter RY gates on 4 qubits (gate i on qubit i mod 4; its sizes are
gate counts). Checks that all backends agree (1e-10) and prints each ratio
beside its goal. Run through run_peers.sh, which prepares the virtual
environment; by hand, never in CI.

  python compare_peers.py --driver build/bench/bench_PeerWorkloads [--sizes 12 16 20 22] [--threads 1 8]
                          [--depths 8000 30000]
  python compare_peers.py --worker <backend> <workload> <n> <threads> <seed>   (one measurement; internal)
"""
import argparse
import json
import math
import os
import subprocess
import sys
import time

LAYERS = 4
TERMS = 20
CIRCUIT_GATES = 200
PROBES = [0, 1, 2, 3, 5, 8, 13, 21]
MASK = (1 << 64) - 1
TOLERANCE = 1e-10

GOALS = {  # workload: (peers it is measured against, largest ratio allowed)
    "gradient": (["lightning", "qulacs"], 0.8),
    "expectation": (["lightning", "qulacs", "aer"], 1.0),
    "circuit": (["aer"], 1.0),
    "deep": (["lightning"], 0.5),
}
CIRCUIT_SIZES = [20, 24]
# One thread: the gradient within this ratio of the fastest peer's time, and
# within this multiple of our own forward pass (the expectation workload).
ONE_THREAD_GRADIENT_GOAL = 0.6
GRADIENT_OVER_FORWARD_GOAL = 3.5
DEEP_QUBITS = 4


class SplitMix:
    """The driver's SplitMix64 stream, bit for bit."""

    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self):
        return (self.next() >> 11) * 2.0**-53

    def angle(self):
        return self.uniform() * 2.0 * math.pi - math.pi


def problem(n, seed):
    """Hamiltonian as (coefficient, [(letter, qubit), ...]) terms, the ansatz
    angles indexed [layer][0 for RY, 1 for RZ][qubit] (flattened), and the
    random circuit as (kind, qubits, angle) gates."""
    rng = SplitMix(seed)
    terms = []
    for _ in range(TERMS):
        letters = ["IXYZ"[rng.next() % 4] for _ in range(n)]
        coef = rng.uniform() * 2.0 - 1.0
        terms.append((coef, [(l, q) for q, l in enumerate(letters) if l != "I"]))
    angles = [rng.angle() for _ in range(LAYERS * 2 * n)]
    circuit = []
    for _ in range(CIRCUIT_GATES):
        kind = rng.next() % 5
        a = rng.next() % n
        if kind == 0:
            circuit.append(("H", (a,), None))
        elif kind in (1, 2):
            circuit.append(("RX" if kind == 1 else "RZ", (a,), rng.angle()))
        else:
            b = rng.next() % (n - 1)
            if b >= a:
                b += 1
            circuit.append(("CNOT" if kind == 3 else "CZ", (a, b), None))
    return terms, angles, circuit


def deep_angles(gates, seed):
    """The deep workload's angles: the first `gates` draws of the stream."""
    rng = SplitMix(seed)
    return [rng.angle() for _ in range(gates)]


def reps_for(n):
    return 3 if n >= 22 else 5 if n >= 18 else 15


def best_time(fn, n):
    fn()
    best = math.inf
    for _ in range(reps_for(n)):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def angle_at(angles, n, layer, kind, q):
    return angles[(layer * 2 + kind) * n + q]


# ---- peers ------------------------------------------------------------------------


def run_lightning(workload, n, threads, terms, angles, circuit):
    import pennylane as qml
    from pennylane import numpy as pnp

    if workload == "deep":
        dev = qml.device("lightning.qubit", wires=DEEP_QUBITS)

        def chain(w):
            for i in range(len(w)):
                qml.RY(w[i], wires=i % DEEP_QUBITS)
            return qml.expval(qml.PauliZ(0))

        node = qml.QNode(chain, dev, diff_method="adjoint")
        w = pnp.array(angles, requires_grad=True)
        grad = qml.grad(node)
        out = {}
        seconds = best_time(lambda: out.__setitem__("g", grad(w)), n)
        return seconds, [float(x) for x in out["g"]]

    dev = qml.device("lightning.qubit", wires=n)
    ops = {"X": qml.PauliX, "Y": qml.PauliY, "Z": qml.PauliZ}
    coefs, observables = [], []
    for coef, letters in terms:
        coefs.append(coef)
        if letters:
            observables.append(qml.prod(*[ops[l](q) for l, q in letters]) if len(letters) > 1 else ops[letters[0][0]](letters[0][1]))
        else:
            observables.append(qml.Identity(0))
    hamiltonian = qml.Hamiltonian(coefs, observables)

    def ansatz(w):
        for layer in range(LAYERS):
            for q in range(n):
                qml.RY(w[(layer * 2) * n + q], wires=q)
                qml.RZ(w[(layer * 2 + 1) * n + q], wires=q)
            for q in range(n):
                qml.CNOT(wires=[q, (q + 1) % n])
        return qml.expval(hamiltonian)

    if workload == "gradient":
        node = qml.QNode(ansatz, dev, diff_method="adjoint")
        w = pnp.array(angles, requires_grad=True)
        grad = qml.grad(node)
        out = {}
        seconds = best_time(lambda: out.__setitem__("g", grad(w)), n)
        return seconds, [float(x) for x in out["g"]]
    if workload == "expectation":
        node = qml.QNode(ansatz, dev, diff_method=None)
        w = pnp.array(angles, requires_grad=False)
        out = {}
        seconds = best_time(lambda: out.__setitem__("e", node(w)), n)
        return seconds, [float(out["e"])]
    return None


def run_qulacs(workload, n, threads, terms, angles, circuit):
    import qulacs

    observable = qulacs.Observable(n)
    for coef, letters in terms:
        observable.add_operator(coef, " ".join(f"{l} {q}" for l, q in letters) if letters else "")

    # This simulator's rotations turn the other way: RY(a) = exp(+i a Y / 2).
    def build():
        c = qulacs.ParametricQuantumCircuit(n)
        for layer in range(LAYERS):
            for q in range(n):
                c.add_parametric_RY_gate(q, -angle_at(angles, n, layer, 0, q))
                c.add_parametric_RZ_gate(q, -angle_at(angles, n, layer, 1, q))
            for q in range(n):
                c.add_CNOT_gate(q, (q + 1) % n)
        return c

    c = build()
    if workload == "gradient":
        out = {}
        seconds = best_time(lambda: out.__setitem__("g", c.backprop(observable)), n)
        # Its gradients follow the gate order: RY(0), RZ(0), RY(1), ... per layer.
        g = out["g"]
        return seconds, [-float(g[layer * 2 * n + 2 * q + kind])
                         for layer in range(LAYERS) for kind in range(2) for q in range(n)]
    if workload == "expectation":
        out = {}

        def once():
            state = qulacs.QuantumState(n)
            c.update_quantum_state(state)
            out["e"] = observable.get_expectation_value(state)

        seconds = best_time(once, n)
        return seconds, [float(out["e"])]
    return None


def run_aer(workload, n, threads, terms, angles, circuit):
    from qiskit import QuantumCircuit
    from qiskit.quantum_info import SparsePauliOp
    from qiskit_aer import AerSimulator

    sim = AerSimulator(method="statevector", max_parallel_threads=threads)
    if workload == "expectation":
        qc = QuantumCircuit(n)
        for layer in range(LAYERS):
            for q in range(n):
                qc.ry(angle_at(angles, n, layer, 0, q), q)
                qc.rz(angle_at(angles, n, layer, 1, q), q)
            for q in range(n):
                qc.cx(q, (q + 1) % n)
        sparse = [("".join(l for l, _ in letters), [q for _, q in letters], coef) for coef, letters in terms]
        qc.save_expectation_value(SparsePauliOp.from_sparse_list(sparse, num_qubits=n), list(range(n)), label="e")
        out = {}
        seconds = best_time(lambda: out.__setitem__("r", sim.run(qc).result()), n)
        return seconds, [float(out["r"].data(0)["e"])]
    if workload == "circuit":
        qc = QuantumCircuit(n)
        for kind, qubits, angle in circuit:
            if kind == "H":
                qc.h(qubits[0])
            elif kind == "RX":
                qc.rx(angle, qubits[0])
            elif kind == "RZ":
                qc.rz(angle, qubits[0])
            elif kind == "CNOT":
                qc.cx(qubits[0], qubits[1])
            else:
                qc.cz(qubits[0], qubits[1])
        qc.save_amplitudes(PROBES, label="a")
        out = {}
        seconds = best_time(lambda: out.__setitem__("r", sim.run(qc).result()), n)
        amplitudes = out["r"].data(0)["a"]
        values = []
        for a in amplitudes:
            values += [float(a.real), float(a.imag)]
        return seconds, values
    return None


PEERS = {"lightning": run_lightning, "qulacs": run_qulacs, "aer": run_aer}


def worker(backend, workload, n, threads, seed):
    if workload == "deep":
        terms, angles, circuit = None, deep_angles(n, seed), None
    else:
        terms, angles, circuit = problem(n, seed)
    result = PEERS[backend](workload, n, threads, terms, angles, circuit)
    if result is None:
        return
    seconds, values = result
    print(json.dumps({"backend": backend, "workload": workload, "n": n, "threads": threads, "seconds": seconds,
                      "values": values}))


# ---- driver -----------------------------------------------------------------------


def measure(command, threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), QULACS_NUM_THREADS=str(threads))
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"  failed: {' '.join(command)}\n{done.stderr.strip()[-2000:]}", file=sys.stderr)
        return None
    lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
    return json.loads(lines[-1]) if lines else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--driver", help="path of bench_PeerWorkloads")
    parser.add_argument("--sizes", type=int, nargs="+", default=[12, 16, 20, 22, 24])
    parser.add_argument("--threads", type=int, nargs="+", default=[1, os.cpu_count()])
    parser.add_argument("--depths", type=int, nargs="+", default=[8000, 30000],
                        help="gate counts of the deep workload")
    parser.add_argument("--seed", type=int, default=2024)
    parser.add_argument("--workloads", nargs="+", default=list(GOALS))
    parser.add_argument("--baseline-driver", help="bench_PeerWorkloads of an earlier build, shown as 'before'")
    parser.add_argument("--label", default="", help="printed at the start of every row (the kernel level, say)")
    parser.add_argument("--worker", nargs=5, metavar=("BACKEND", "WORKLOAD", "N", "THREADS", "SEED"))
    args = parser.parse_args()
    if args.worker:
        b, w, n, t, s = args.worker
        worker(b, w, int(n), int(t), int(s))
        return 0
    if not args.driver:
        parser.error("--driver is required")

    print(f"load average at start: {os.getloadavg()}")
    disagreements = 0
    rows = []
    ours = {}  # (workload, n, threads): seconds, for the gradient over forward ratio
    label = f"{args.label} " if args.label else ""
    for workload in args.workloads:
        peers, goal = GOALS[workload]
        sizes = CIRCUIT_SIZES if workload == "circuit" else args.depths if workload == "deep" else args.sizes
        for n in sizes:
            for threads in args.threads:
                results = {}
                mine = measure([args.driver, workload, str(n), str(threads), str(args.seed)], threads)
                if mine:
                    results["ansatzkit"] = mine
                if args.baseline_driver:
                    before = measure([args.baseline_driver, workload, str(n), str(threads), str(args.seed)], threads)
                    if before:
                        results["before"] = before
                for peer in peers:
                    got = measure([sys.executable, __file__, "--worker", peer, workload, str(n), str(threads),
                                   str(args.seed)], threads)
                    if got:
                        results[peer] = got
                if "ansatzkit" not in results:
                    continue
                ours[(workload, n, threads)] = results["ansatzkit"]["seconds"]
                reference = results["ansatzkit"]["values"]
                for name, r in results.items():
                    worst = max((abs(a - b) for a, b in zip(r["values"], reference)), default=0.0)
                    if len(r["values"]) != len(reference) or worst > TOLERANCE:
                        disagreements += 1
                        print(f"  DISAGREE {workload} n={n} threads={threads} {name}: max difference {worst:.3g}")
                timed = {k: v["seconds"] for k, v in results.items() if k not in ("ansatzkit", "before")}
                best_peer = min(timed, key=timed.get) if timed else None
                ratio = results["ansatzkit"]["seconds"] / timed[best_peer] if best_peer else float("nan")
                if workload == "gradient" and threads == 1:
                    goal = ONE_THREAD_GRADIENT_GOAL
                row = (workload, n, threads, results["ansatzkit"]["seconds"], best_peer,
                       timed.get(best_peer, float("nan")), ratio, goal)
                rows.append(row)
                before = ""
                if "before" in results and best_peer:
                    before = f"(before {results['before']['seconds'] / timed[best_peer]:5.2f})  "
                print(f"{label}{workload:12s} n={n:5d} threads={threads:2d}  ansatzkit {row[3] * 1e3:10.2f} ms  "
                      f"best peer {best_peer} {row[5] * 1e3:10.2f} ms  ratio {ratio:5.2f} {before} goal <= {goal:.1f}  "
                      f"{'ok' if ratio <= goal else 'MISSED'}  "
                      + "  ".join(f"{k} {v * 1e3:.2f} ms" for k, v in sorted(timed.items())), flush=True)
    for (workload, n, threads), seconds in sorted(ours.items()):
        forward = ours.get(("expectation", n, threads))
        if workload != "gradient" or not forward:
            continue
        ratio = seconds / forward
        verdict = "ok" if ratio <= GRADIENT_OVER_FORWARD_GOAL else "MISSED"
        goal = f"goal <= {GRADIENT_OVER_FORWARD_GOAL:.1f}  {verdict}" if threads == 1 else "(the goal is at one thread)"
        print(f"{label}gradient / forward n={n:5d} threads={threads:2d}  {seconds * 1e3:10.2f} ms / "
              f"{forward * 1e3:10.2f} ms  ratio {ratio:5.2f}  {goal}", flush=True)
    print(f"load average at end: {os.getloadavg()}")
    print("all backends agree" if disagreements == 0 else f"{disagreements} disagreements")
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
