#!/usr/bin/env bash
# Times this library beside the peer simulators (by hand, not in CI): makes or
# reuses a virtual environment outside the project, installs the peers from
# the package index, builds the workload driver and runs compare_peers.py.
#
#   bash bench/peers/run_peers.sh [build dir, default build] [compare_peers.py options]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
shift || true
venv="${AK_PEERS_VENV:-${XDG_CACHE_HOME:-$HOME/.cache}/ansatzkit-peers/venv}"
python="${AK_PEERS_PYTHON:-python3}"

if [ ! -x "$venv/bin/python" ]; then
    "$python" -m venv "$venv"
    "$venv/bin/pip" install --quiet --upgrade pip
    "$venv/bin/pip" install --quiet pennylane pennylane-lightning qulacs qiskit qiskit-aer numpy
fi
cmake --build "$build" -j3 --target bench_PeerWorkloads
exec "$venv/bin/python" "$here/compare_peers.py" --driver "$build/bench/bench_PeerWorkloads" "$@"
