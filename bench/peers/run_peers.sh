#!/usr/bin/env bash
# Times this library beside the peer simulators (by hand, not in CI): makes or
# reuses a virtual environment outside the project, installs the peers from
# the package index, builds the workload driver and runs compare_peers.py.
#
#   bash bench/peers/run_peers.sh [build dir, default build] [compare_peers.py options]
#
# Rows start with the kernel level: "widest" (what the CPU offers) and, on a
# CPU with AVX-512, "avx2" from a second build capped at AVX2.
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
"$venv/bin/python" "$here/compare_peers.py" --driver "$build/bench/bench_PeerWorkloads" --label "widest" "$@"
# A CPU with AVX-512 measures the AVX2 kernels too, from a copy built with the
# kernel level capped (the CMake option AK_KERNEL_LEVEL).
if grep -qw avx512f /proc/cpuinfo; then
    capped="$build-avx2"
    cmake -S "$root" -B "$capped" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAK_BUILD_PYTHON=OFF -DAK_KERNEL_LEVEL=avx2 >/dev/null
    cmake --build "$capped" -j3 --target bench_PeerWorkloads
    "$venv/bin/python" "$here/compare_peers.py" --driver "$capped/bench/bench_PeerWorkloads" --label "avx2" "$@"
fi
