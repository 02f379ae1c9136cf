#!/usr/bin/env bash
# Builds the library and the Python module, then runs the main example: a
# variational ground-state search with adjoint gradients.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
# Paths relative to the checkout, so a fresh clone reuses the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$root/.venv/bin/python" -Dpybind11_DIR="$("$root/.venv/bin/python" -m pybind11 --cmakedir)" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target ansatzkit core hamiltonian
PYTHONPATH="$root/build/python" "$root/.venv/bin/python" "$root/python/examples/vqe_example.py"
