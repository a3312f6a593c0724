#!/usr/bin/env bash
# Builds and tests tarnwick: installs the packages that are missing first,
# then the optimized build and the sanitizer build run the whole test suite,
# the thread-sanitizer build runs the concurrency tests, the cross builds for
# 64-bit ARM (tests under qemu-user) and 32-bit x86 (tests run natively) run
# the whole suite too, the installed tree is checked with the example host
# program, then the fuzz targets run for a bounded time each.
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
rm -f "$logs"/ctest-*.log

# Runs the stage named $1 with the command that follows; records a failure.
# Each stage ends with its time, to keep an eye on the length of CI.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name: $*"
  if ! "$@"; then
    echo "== $name FAILED after $((SECONDS - start)) s"
    failed+=("$name")
    return 1
  fi
  echo "== $name: done in $((SECONDS - start)) s"
}

# Runs COMMAND with its output shown and kept in LOG (logged LOG COMMAND...).
logged() {
  local log=$1
  shift
  "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# Runs ctest as the stage NAME (ctest_run NAME LOG COMMAND...), its output
# kept in LOG; records the summary line.
ctest_run() {
  local name=$1 log=$2
  shift 2
  stage "$name" logged "$log" "$@"
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  summaries+=("$name: ${line:-no ctest summary}")
}

echo "== dependencies: installing what is missing (scripts/install-deps.sh)"
bash scripts/install-deps.sh || { echo "== dependencies FAILED"; failed+=(dependencies); }

for preset in release asan; do
  stage "$preset configure" cmake --preset "$preset" || continue
  stage "$preset build" cmake --build --preset "$preset" -j "$jobs" || continue
  ctest_run "$preset tests" "$logs/ctest-$preset.log" ctest --preset "$preset" -j "$jobs"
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

# Cross builds: every test on 64-bit ARM under the emulator and on 32-bit
# x86. The emulated processor has SVE2 at 512 bits; the SIMD tests run again
# on processors whose best target is each of the others the SIMD library
# compiles there: SVE2 at 128 bits, SVE at 256 bits, SVE at 512 bits, NEON.
simd_tests='^(SimdTargets|RoutineSelection|CityBlock|ProjectionDistance|WeightedDistance|Grad16[A-Za-z]*|GradPipeline|[A-Za-z0-9]*Recognition(More)?|[A-Za-z0-9]*Recognizer|SubspaceLog[A-Za-z]*|SubspaceFixed|GlyphEndToEnd|Concurrency|RecordedResults)\.'
for preset in aarch64 i386; do
  stage "$preset configure" cmake --preset "$preset" || continue
  stage "$preset build" cmake --build --preset "$preset" -j "$jobs" || continue
  ctest_run "$preset tests" "$logs/ctest-$preset.log" ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = aarch64 ]; then
    for cpu in max,sve-default-vector-length=16 a64fx,sve-default-vector-length=32 a64fx \
      cortex-a72; do
      ctest_run "aarch64 tests ($cpu)" "$logs/ctest-aarch64-${cpu//[,=]/-}.log" \
        env QEMU_CPU="$cpu" ctest --preset aarch64 -j "$jobs" -R "$simd_tests"
    done
  fi
done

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
echo "all stages passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
echo "tests: $passed passed, $failed_tests failed"
