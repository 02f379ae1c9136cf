#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time from its seed
# inputs. Usage: fuzz.sh [seconds per target, default 30] [name filter]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
filter=${2:-}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
build="$root/build-fuzz"
CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAK_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-O1 -g1" >/dev/null
cmake --build "$build" -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_one() {
  local exe=$1 name seeds corpus
  name=$(basename "$exe"); name=${name#fuzz_}
  seeds=$(find "$root/fuzz" -type d -name "$name.seeds" | head -n1)
  corpus="$work/$name"; mkdir -p "$corpus"
  [ -n "$seeds" ] && cp "$seeds"/* "$corpus"/ 2>/dev/null || true
  # Findings go to the scratch folder, never into the checkout.
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
            -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name clean after ${seconds}s"
  else
    tail -n 60 "$work/$name.log"; echo "fuzz: $name FAILED"; return 1
  fi
}
export -f run_one; export root work seconds
targets=$(find "$build/fuzz" -maxdepth 1 -type f -name "fuzz_*${filter}*" -perm -u+x | sort)
[ -n "$targets" ] || { echo "fuzz: no targets"; exit 0; }
# Targets run side by side, one per core.
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {}
