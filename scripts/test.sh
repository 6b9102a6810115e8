#!/usr/bin/env bash
# Runs every check of the project, as CI does: the style checks (when scripts/lint.sh is there),
# the C++ units through ctest (a plain build with warnings as errors, then one with
# AddressSanitizer and UBSan), the Python tests against the package as pip installs it and again
# against a module built with the sanitizers, the repaired wheel tested in a fresh environment,
# a valgrind leak check of the module and a short run of each fuzzer.
#
# Meant for a fresh Debian 12 machine, as root: it installs the system packages that are missing
# (and upgrades none that are there), and takes its Python tools from PyPI into virtual
# environments of its own in a temporary folder, which it removes at the end. The build folders
# build-test/, build-sanitize/, build-fuzz/ and build/ stay in the checkout for the next run.
#
#   PYTHON         interpreter to build and test with (default python3)
#   FUZZ_SECONDS   fuzzing budget per target (default 60)
#   JOBS           parallel build and test jobs (default: the number of processors)
set -euo pipefail

started=$SECONDS
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
python="${PYTHON:-python3}"
jobs="${JOBS:-$(nproc)}"
# The builds that pip runs take their parallelism from here.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
work="$(mktemp -d "${TMPDIR:-/tmp}/helmsar-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT

step() {
  echo "== $* (at $((SECONDS - started)) s)"
}

step "system packages"
# The compiler, the C++ test framework and ICU; valgrind for the leak check; clang 19 with its
# libFuzzer runtime for the fuzzers (Debian 12's default clang 14 cannot compile <expected>).
packages=(g++ libgtest-dev libicu-dev ninja-build valgrind clang-19 libclang-rt-19-dev)
if ! command -v "$python" >/dev/null; then
  packages+=(python3 python3-dev python3-venv)
else
  # Debian's own Python keeps its headers and its venv module in packages of their own.
  if ! "$python" -c 'import os, sys, sysconfig
sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()["include"], "Python.h")))'; then
    packages+=(python3-dev)
  fi
  if ! "$python" -c 'import ensurepip' 2>/dev/null; then
    packages+=(python3-venv)
  fi
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null |
    grep -qx installed; then
    missing+=("$package")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  echo "all present: ${packages[*]}"
elif [[ $EUID -ne 0 ]]; then
  echo "missing system packages: ${missing[*]}; install them, or run this script as root" >&2
  exit 1
else
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"
fi

step "Python environment"
venv="$work/venv"
"$python" -m venv "$venv"
"$venv/bin/python" -m pip install --quiet pytest hypothesis
# CMake 3.26 or newer; Debian 12's own is 3.25, so take PyPI's into the environment then.
cmake_version="$(cmake --version 2>/dev/null | sed -n '1s/^cmake version //p' || true)"
if [[ -z "$cmake_version" ||
  "$(printf '%s\n' 3.26 "$cmake_version" | sort -V | head -n 1)" != 3.26 ]]; then
  echo "CMake ${cmake_version:-not found} is older than 3.26: taking CMake from PyPI"
  "$venv/bin/python" -m pip install --quiet 'cmake>=3.26'
fi
export PATH="$venv/bin:$PATH"
cmake --version | head -n 1

# Runs the Python suite with the given interpreter from outside the repository, so the source
# tree's python/tavrel_helmsar cannot stand in for the installed package.
run_pytest() {
  local interpreter="$1"
  shift
  local status=0
  (cd "$work" && "$interpreter" -m pytest -p no:cacheprovider "$@" "$root/tests") || status=$?
  if [[ $status -eq 5 ]]; then
    echo "pytest collected no tests" >&2
    return 1
  fi
  return "$status"
}

if [[ -f scripts/lint.sh ]]; then
  step "style"
  PYTHON="$python" bash scripts/lint.sh
fi

step "C++ tests"
cmake -S . -B build-test -G Ninja -DHELMSAR_BUILD_TESTS=ON -DHELMSAR_WERROR=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --output-on-failure --no-tests=error --parallel "$jobs"

step "Python package"
"$venv/bin/python" -m pip install "$root"

step "Python tests"
run_pytest "$venv/bin/python"

step "Python tests against the module built with AddressSanitizer and UBSan"
sanitized="$work/venv-sanitize"
"$python" -m venv "$sanitized"
"$sanitized/bin/python" -m pip install --quiet pytest hypothesis
# The long option: Debian 12's pip (23.0) knows no -C.
"$sanitized/bin/python" -m pip install "$root" --config-settings=cmake.build-type=RelWithDebInfo \
  --config-settings=cmake.define.HELMSAR_SANITIZER="address;undefined" \
  --config-settings=build-dir="build/sanitize-{wheel_tag}"
# The interpreter is not built with the sanitizers, so their runtimes have to be loaded first.
cxx="${CXX:-c++}"
preload=()
for runtime in libasan.so libubsan.so; do
  path="$("$cxx" -print-file-name="$runtime")"
  if [[ ! -f "$path" ]]; then
    echo "$cxx has no $runtime" >&2
    exit 1
  fi
  preload+=("$path")
done
# Guards against a build that dropped the sanitizer option and would test the plain module.
modules=("$sanitized"/lib/python*/site-packages/tavrel_helmsar/_tavrel_helmsar*.so)
if ! ldd "${modules[0]}" | grep -q libasan; then
  echo "${modules[0]} is not built with AddressSanitizer" >&2
  exit 1
fi
(
  # CPython keeps memory until exit by design: leaks are the valgrind check's business.
  export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LD_PRELOAD="${preload[0]}:${preload[1]}"
  # AddressSanitizer reserves terabytes of shadow address space, so the tests that run a child
  # under an address-space limit cannot run here; the plain run above has them.
  run_pytest "$sanitized/bin/python" -q --ignore="$root/tests/test_memory.py"
)

step "wheel"
PYTHON="$python" bash scripts/build_wheel.sh

step "C++ tests with AddressSanitizer and UBSan"
cmake -S . -B build-sanitize -G Ninja -DHELMSAR_BUILD_TESTS=ON -DHELMSAR_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHELMSAR_SANITIZER="address;undefined"
cmake --build build-sanitize --parallel "$jobs"
ctest --test-dir build-sanitize --output-on-failure --no-tests=error --parallel "$jobs"

step "leak check and fuzzing"
PYTHON="$venv/bin/python" bash scripts/reliability.sh

step "all checks passed"
