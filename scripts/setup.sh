#!/usr/bin/env bash
# Installs everything the project needs on a fresh machine. Idempotent: with
# everything in place it only checks and returns.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="${AK_CACHE_DIR:-$root/.cache}"
mkdir -p "$cache"

# --- Debian packages -------------------------------------------------------
debs=(cmake ninja-build g++ ccache libeigen3-dev libfmt-dev rapidjson-dev libgtest-dev libbenchmark-dev
      clang libclang-rt-14-dev)
missing=()
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# --- CPython 3.13 ----------------------------------------------------------
find_python() {
  local c
  for c in "$(command -v python3.13 2>/dev/null || true)" \
           "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.13*/bin/python3.13 \
           "$cache"/python3.13/bin/python3.13; do
    if [ -n "$c" ] && [ -x "$c" ] && "$c" -c 'import sys, ssl; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
      echo "$c"; return 0
    fi
  done
  return 1
}

build_python() {
  # Debian's own source package, fetched through a private apt configuration
  # that reuses the mirror already named in the machine's apt sources.
  local work="$cache/python-src" prefix="$cache/python3.13"
  local mirror
  mirror=$(grep -hE '^(URIs:|deb )' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
           | grep -v security | head -n1 | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//; s/[[:space:]].*$//')
  [ -n "$mirror" ] || { echo "setup: no apt mirror found in the machine's sources" >&2; exit 1; }
  rm -rf "$work"; mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/apt/sources.list.d"
  printf 'deb-src [trusted=yes] %s trixie main\n' "$mirror" > "$work/apt/sources.list"
  local opts=(-o "Dir::Etc::sourcelist=$work/apt/sources.list" -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
              -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache::Archives=$work/apt/archives"
              -o "APT::Get::List-Cleanup=0")
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source --download-only python3.13)
  local sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq build-essential libssl-dev zlib1g-dev \
    libbz2-dev libreadline-dev libsqlite3-dev libffi-dev liblzma-dev libncurses-dev uuid-dev dpkg-dev >/dev/null
  local dsc; dsc=$(ls "$work"/python3.13_*.dsc | head -n1)
  # The pristine upstream tree: the distribution's patches disable ensurepip.
  (cd "$work" && dpkg-source --skip-patches -x "$dsc" src >/dev/null)
  (cd "$work/src" && ./configure --prefix="$prefix" --with-ensurepip=install >/dev/null \
     && make -j"$(nproc)" >/dev/null && make install >/dev/null)
}

py=$(find_python || true)
if [ -z "$py" ]; then
  echo "setup: building CPython 3.13 from Debian's source package"
  build_python
  py=$(find_python)
fi

# --- project-local virtual environment --------------------------------------
venv="$root/.venv"
if [ ! -x "$venv/bin/python" ] || ! "$venv/bin/python" -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
  rm -rf "$venv"
  "$py" -m venv "$venv"
fi
if ! "$venv/bin/python" -c 'import numpy, pytest, pybind11; assert pybind11.__version__ == "2.13.6"' 2>/dev/null; then
  "$venv/bin/python" -m pip install -q --disable-pip-version-check numpy pytest "pybind11==2.13.6"
fi
