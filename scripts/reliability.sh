#!/usr/bin/env bash
# Reliability checks run by CI after the tests: a leak check of the installed Python module under
# valgrind, then each libFuzzer target for a fixed budget (ASan + UBSan). Expects the package to
# be pip-installed already (scripts/test.sh does that).
#
#   FUZZ_SECONDS   fuzzing budget per target (default 60)
#   SKIP_FUZZ=1    run the leak check only
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
python="${PYTHON:-python3}"

if ! command -v valgrind >/dev/null; then
  echo "== installing valgrind"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends --no-upgrade valgrind
fi

# The checks run from outside the repository, so the installed package is the one imported.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/helmsar-reliability.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

echo "== leak check (valgrind over the Python module)"
# Valgrind has to run the interpreter itself, not a launcher script in front of it.
interpreter="$("$python" -c 'import sys; print(sys.executable)')"
leak_status=97
run_leak_check() {
  # The system allocator instead of pymalloc, so valgrind sees every block the interpreter frees.
  # Only definite leaks count: the interpreter keeps much of its memory reachable up to exit.
  (cd "$scratch" && PYTHONMALLOC=malloc valgrind --quiet --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite --error-exitcode="$leak_status" \
    --suppressions="$root/fuzz/valgrind-python.supp" \
    "$interpreter" "$@")
}
run_leak_check "$root/fuzz/leak_driver.py"
echo "leak check of the driver: clean"
# The Python suite as well, less the stress tests (sizes valgrind makes slow, and objects dropped
# on foreign threads, whose engines are leaked by design) and the property tests (thousands of
# examples; the driver and the fuzzers cover their paths).
status=0
run_leak_check -m pytest -p no:cacheprovider -q "$root/tests" \
  --ignore="$root/tests/test_stress.py" --ignore="$root/tests/test_properties.py" || status=$?
if [[ $status -eq 5 ]]; then
  echo "pytest collected no tests for the leak check" >&2
  exit 1
elif [[ $status -ne 0 ]]; then
  exit "$status"
fi
echo "leak check of the test suite: clean"

# An engine dropped on a foreign thread is never released by design; the check must see it, or a
# clean result above would prove nothing.
status=0
run_leak_check "$root/fuzz/leak_driver.py" --drop-on-foreign-thread >/dev/null 2>&1 || status=$?
if [[ $status -ne $leak_status ]]; then
  echo "the leak check did not report the deliberately leaked engine (status $status)" >&2
  exit 1
fi
echo "leak check: the deliberate leak was reported"

if [[ "${SKIP_FUZZ:-0}" != 1 ]]; then
  echo "== fuzzing, ${FUZZ_SECONDS:-60}s per target"
  "$root/fuzz/run_fuzzers.sh"
fi
echo "reliability: all checks passed"
