#!/usr/bin/env bash
# Runs every fuzz target of the fuzz build for a bounded time.
#   bash scripts/fuzz.sh [SECONDS]      (default 45 per target)
# Each target first writes its seed inputs into build/fuzz/corpus/<name>
# (TARNWICK_WRITE_SEEDS), then fuzzes from that corpus. Targets run in
# parallel, at most one per core (FUZZ_JOBS overrides). Exits non-zero when a
# target crashes, leaks, times out or cannot write its seeds.
set -uo pipefail

cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-45}}
build=${FUZZ_BUILD_DIR:-build/fuzz}
parallel=${FUZZ_JOBS:-$(nproc)}

mapfile -t targets < <(find "$build" -type f -name 'fuzz_*' -perm -u+x \
  -not -path '*/CMakeFiles/*' -not -path "$build/corpus/*" -not -path "$build/artifacts/*" | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build (build the fuzz preset first)" >&2
  exit 1
fi

logs=$build/logs
mkdir -p "$logs" "$build/artifacts"

# Seeds, then a bounded run; the exit status lands in logs/<name>.rc.
run_one() {
  local target=$1 name
  name=$(basename "$target")
  local corpus=$build/corpus/$name log=$logs/$name.log
  mkdir -p "$corpus"
  if ! TARNWICK_WRITE_SEEDS=$corpus "$target" -runs=0 >"$log" 2>&1; then
    echo "seed writing failed" >>"$log"
    echo 1 >"$logs/$name.rc"
    return
  fi
  timeout $((seconds + 120)) "$target" "$corpus" -max_total_time="$seconds" \
    -max_len=1048576 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" >>"$log" 2>&1
  echo $? >"$logs/$name.rc"
}

echo "fuzz: ${#targets[@]} targets, $seconds s each, $parallel at a time"
running=0
for t in "${targets[@]}"; do
  rm -f "$logs/$(basename "$t").rc"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  rc=$(cat "$logs/$name.rc" 2>/dev/null || echo 1)
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$logs/$name.log" | tail -n 1 |
    grep -oE '[0-9]+$')
  if [ "$rc" = 0 ]; then
    printf 'fuzz: %-32s ok, %s executions\n' "$name" "${runs:-?}"
  else
    printf 'fuzz: %-32s FAILED (exit %s), log %s\n' "$name" "$rc" "$logs/$name.log"
    tail -n 40 "$logs/$name.log" | sed 's/^/    /'
    status=1
  fi
done
exit $status
