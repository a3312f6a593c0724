#!/usr/bin/env bash
# Builds and tests tarnwick: the optimized build and the sanitizer build run
# the whole test suite, the thread-sanitizer build runs the concurrency
# tests, the installed tree is checked with the example host program, then
# the fuzz targets run for a bounded time each.
#   bash scripts/test.sh
# Environment: FUZZ_SECONDS (per target, default 45), JOBS (default nproc).
# Exits non-zero when any build, test or fuzz target fails.
set -uo pipefail

cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-45}
logs=build/test-logs
mkdir -p "$logs"

failed=()
summaries=()

# Runs the stage named $1 with the command that follows; records a failure.
stage() {
  local name=$1
  shift
  echo "== $name: $*"
  if ! "$@"; then
    echo "== $name FAILED"
    failed+=("$name")
    return 1
  fi
}

for preset in release asan; do
  stage "$preset configure" cmake --preset "$preset" || continue
  stage "$preset build" cmake --build --preset "$preset" -j "$jobs" || continue
  log=$logs/ctest-$preset.log
  stage "$preset tests" bash -c 'set -o pipefail; ctest --preset "$1" -j "$2" 2>&1 | tee "$3"' _ \
    "$preset" "$jobs" "$log"
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  summaries+=("$preset: ${line:-no ctest summary}")
done

# The Python package as the release build laid it out. pytest's exit status
# 5 (no tests collected) fails the stage like any other.
if [ -d build/release/python/tarnwick ]; then
  stage "python tests" env PYTHONPATH=build/release/python \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
else
  echo "== python tests FAILED: build/release/python/tarnwick was not built"
  failed+=("python tests")
fi

# Recognizers in parallel threads under ThreadSanitizer: only the test
# binary is built and only the concurrency tests run.
if stage "tsan configure" cmake --preset tsan &&
  stage "tsan build" cmake --build --preset tsan -j "$jobs" --target tarnwick_tests; then
  stage "tsan tests" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    build/tsan/tests/tarnwick_tests --gtest_filter='Concurrency.*'
fi

# The installed tree: library, header, tools, dictionaries, and the example
# host program built against it.
if [ -f build/release/CMakeCache.txt ]; then
  stage "install check" bash scripts/check-install.sh build/release
fi

if stage "fuzz configure" cmake --preset fuzz &&
  stage "fuzz build" cmake --build --preset fuzz -j "$jobs"; then
  stage "fuzz run" bash scripts/fuzz.sh "$fuzz_seconds"
fi

# Totals over the test runs of both builds, as one closing line.
passed=0
failed_tests=0
for log in "$logs"/ctest-*.log; do
  [ -f "$log" ] || continue
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  [ -n "$line" ] || continue
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  all=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + all - bad))
  failed_tests=$((failed_tests + bad))
done

echo
echo "== Summary"
for s in "${summaries[@]}"; do echo "$s"; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  echo "tests: $passed passed, $failed_tests failed"
  exit 1
fi
echo "all stages passed"
echo "tests: $passed passed, $failed_tests failed"
