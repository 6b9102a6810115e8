#!/usr/bin/env bash
# Checks the style of the tree with pinned versions of its two formatters: clang-format over every
# C++ file, ruff (lint and format) over the Python. Both come from PyPI into a throwaway virtual
# environment, so every machine checks with the same versions whatever it has installed.
#
#   scripts/lint.sh          check only; exits non-zero on any finding
#   scripts/lint.sh --fix    rewrite the files instead, then report what ruff cannot fix
#
#   PYTHON   interpreter that makes the virtual environment (default python3)
set -euo pipefail

# Bump both together with a commit that reformats the tree, or the check fails on the old style.
clang_format_version=23.1.5
ruff_version=0.17.7

usage() { echo "usage: scripts/lint.sh [--fix]" >&2; }
fix=0
case "$#:${1-}" in
  0:) ;;
  1:--fix) fix=1 ;;
  1:-h | 1:--help)
    usage
    exit 0
    ;;
  *)
    usage
    exit 2
    ;;
esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
python="${PYTHON:-python3}"

tools="$(mktemp -d)"
trap 'rm -rf "$tools"' EXIT
echo "== installing clang-format $clang_format_version and ruff $ruff_version"
# No system site packages: a clang-format or ruff installed there must not stand in.
"$python" -m venv "$tools/venv"
"$tools/venv/bin/python" -m pip install --quiet --disable-pip-version-check \
  "clang-format==$clang_format_version" "ruff==$ruff_version"
clang_format="$tools/venv/bin/clang-format"
ruff="$tools/venv/bin/ruff"

# The C++ files git knows of, new ones not yet added included; a tree without git is searched.
cpp_files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' file; do
    # Files deleted in the work tree are still listed until the deletion is staged.
    [[ -f "$file" ]] && cpp_files+=("$file")
  done < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.cpp' '*.hpp' '*.h' '*.cc')
else
  while IFS= read -r -d '' file; do
    cpp_files+=("$file")
  done < <(find . \( -name 'build' -o -name 'build-*' -o -name '.git' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
fi
if [[ ${#cpp_files[@]} -eq 0 ]]; then
  echo "no C++ files found under $root" >&2
  exit 1
fi

status=0
if [[ $fix -eq 1 ]]; then
  echo "== clang-format: formatting ${#cpp_files[@]} C++ files"
  "$clang_format" -i -- "${cpp_files[@]}" || status=1
  echo "== ruff: fixing and formatting the Python"
  # What ruff check cannot fix by itself is still reported, and fails the run.
  "$ruff" check --fix --no-cache . || status=1
  "$ruff" format --no-cache . || status=1
else
  echo "== clang-format: checking ${#cpp_files[@]} C++ files"
  "$clang_format" --dry-run --Werror -- "${cpp_files[@]}" || status=1
  echo "== ruff check"
  "$ruff" check --no-cache . || status=1
  echo "== ruff format --check"
  "$ruff" format --check --no-cache . || status=1
fi

if [[ $status -ne 0 ]]; then
  if [[ $fix -eq 1 ]]; then
    echo "lint: findings left that need a hand" >&2
  else
    echo "lint: findings above; scripts/lint.sh --fix applies the formatting" >&2
  fi
  exit 1
fi
echo "lint: clean"
