#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests (plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer), the Python tests, and each
# libFuzzer target for a bounded time (AK_FUZZ_SECONDS, default 30).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
jobs=$(nproc)
# Paths relative to the checkout, so a fresh clone reuses the cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
py="$root/.venv/bin/python"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE="$py" -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" >/dev/null
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" -j"$jobs" --output-on-failure

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Sanitize -DAK_SANITIZE=ON \
  -DAK_BUILD_BENCH=OFF -DAK_BUILD_PYTHON=OFF -DCMAKE_CXX_FLAGS="-O1 -g1" >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" -j"$jobs" --output-on-failure

if [ -d "$root/python/tests" ]; then
  PYTHONPATH="$root/build/python" "$py" -m pytest -q "$root/python/tests"
fi

bash "$root/scripts/fuzz.sh" "${AK_FUZZ_SECONDS:-30}"
