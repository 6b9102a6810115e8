#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into build-fuzz/ and runs
# each for a fixed time budget, starting from the committed seeds. Fails on any crash, leak,
# sanitizer report or failed response check; the failing input is left in build-fuzz/artifacts/.
#
#   FUZZ_SECONDS   budget per target (default 60; 45 and 30 for the two differential targets)
#   FUZZ_JOBS      parallel fuzzing processes per target (default 1)
#   FUZZ_TARGETS   space-separated subset of the targets (default all five)
#   FUZZ_CORPUS    folder for the grown corpora (default build-fuzz/corpus; kept between runs)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build-fuzz"
jobs="${FUZZ_JOBS:-1}"
targets="${FUZZ_TARGETS:-fuzz_apply_command fuzz_apply_command_stateful fuzz_context_spec
  fuzz_feeds_roads fuzz_spec_routes}"
corpus_root="${FUZZ_CORPUS:-$build/corpus}"

# The differential targets each cover one reader pair, and their coverage levels off sooner (the
# specification's routes within half a minute), so the short run gives them less time.
budget() {
  if [[ -n "${FUZZ_SECONDS:-}" ]]; then
    echo "$FUZZ_SECONDS"
    return
  fi
  case "$1" in
    fuzz_feeds_roads) echo 45 ;;
    fuzz_spec_routes) echo 30 ;;
    *) echo 60 ;;
  esac
}

# Debian's default clang (14) cannot compile libstdc++'s <expected>; take the newest packaged
# clang that ships the libFuzzer runtime, installing one when none is there.
find_clang() {
  local v
  for v in 22 21 20 19 18 17 16; do
    if command -v "clang++-$v" >/dev/null &&
      [[ -e "/usr/lib/llvm-$v/lib/clang/$v/lib/linux/libclang_rt.fuzzer-x86_64.a" ||
        -n "$(compgen -G "/usr/lib/llvm-$v/lib/clang/*/lib/*/libclang_rt.fuzzer*.a")" ]]; then
      echo "$v"
      return 0
    fi
  done
  return 1
}
if ! version="$(find_clang)"; then
  echo "== installing clang with the libFuzzer runtime"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y clang-19 libclang-rt-19-dev libicu-dev ninja-build
  version="$(find_clang)"
fi
echo "== fuzzers: clang $version"

CC="clang-$version" CXX="clang++-$version" cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHELMSAR_BUILD_FUZZERS=ON -DHELMSAR_BUILD_TESTS=OFF \
  -DHELMSAR_BUILD_PYTHON=OFF -DHELMSAR_SANITIZER="address;undefined"
cmake --build "$build" --parallel "$(nproc)" --target $targets

mkdir -p "$build/artifacts"
rm -f "$build/artifacts/"*
parallel=()
if [[ "$jobs" -gt 1 ]]; then
  # Parallel jobs write their output to fuzz-N.log in the current folder.
  parallel=(-jobs="$jobs" -workers="$jobs")
  cd "$build"
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in $targets; do
  corpus="$corpus_root/$target"
  mkdir -p "$corpus"
  seconds="$(budget "$target")"
  echo "== $target, ${seconds}s"
  # New inputs go into the build's corpus folder; the committed seeds are only read.
  # -rss_limit_mb keeps a runaway allocation a finding rather than a machine-wide problem.
  if ! "$build/fuzz/$target" "$corpus" "$root/fuzz/corpus/$target" \
    -dict="$root/fuzz/json.dict" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
    "${parallel[@]}" \
    -artifact_prefix="$build/artifacts/$target-" 2>&1 | tee "$build/$target.log" | tail -n 40; then
    status=1
  fi
  # With -jobs the fuzzer's own status is in its per-job logs; a crash leaves an artifact either way.
  if compgen -G "$build/artifacts/$target-*" >/dev/null; then
    echo "!! $target left failing inputs:" >&2
    ls -l "$build/artifacts/$target-"* >&2
    status=1
  fi
done
exit "$status"
