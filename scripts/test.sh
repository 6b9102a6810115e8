#!/usr/bin/env bash
# Runs every test of the project: the C++ units through ctest (a plain build, then one with
# AddressSanitizer and UBSan) and the Python tests against the package as pip installs it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
python="${PYTHON:-python3}"
jobs="$(nproc)"

echo "== system packages"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y libgtest-dev libicu-dev ninja-build

echo "== Python test tools"
# A Debian system Python refuses installs outside a virtual environment; a test machine is
# throwaway, so install into it anyway.
export PIP_BREAK_SYSTEM_PACKAGES=1
"$python" -m pip install pytest hypothesis

echo "== C++ tests"
cmake -S . -B build-test -G Ninja -DHELMSAR_BUILD_TESTS=ON
cmake --build build-test --parallel "$jobs"
ctest --test-dir build-test --output-on-failure --no-tests=error --parallel "$jobs"

echo "== Python package"
"$python" -m pip install .

echo "== Python tests"
# Run from outside the repository, so the source tree's python/tavrel_helmsar cannot stand in
# for the installed package.
workdir="$(mktemp -d)"
status=0
(cd "$workdir" && "$python" -m pytest -p no:cacheprovider "$root/tests") || status=$?
rm -rf "$workdir"
if [[ $status -eq 5 ]]; then
  echo "pytest collected no tests" >&2
  exit 1
fi
if [[ $status -ne 0 ]]; then
  exit "$status"
fi

echo "== C++ tests with AddressSanitizer and UBSan"
cmake -S . -B build-sanitize -G Ninja -DHELMSAR_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHELMSAR_SANITIZER="address;undefined"
cmake --build build-sanitize --parallel "$jobs"
ctest --test-dir build-sanitize --output-on-failure --no-tests=error --parallel "$jobs"

echo "== Leak check and fuzzing"
bash "$root/scripts/reliability.sh"
