#!/usr/bin/env bash
# Runs the fuzz targets of the fuzz build for a bounded time each.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]   (default 45 s, every target)
#   bash scripts/fuzz.sh --update-corpus         (rewrite fuzz/corpus/)
# TARGET is a target's name with or without its fuzz_ prefix, e.g.
#   bash scripts/fuzz.sh 1800 base_new recognition_layouts
# runs two targets for half an hour each. Each target first writes its seed
# inputs, made with the dictionary writer, into build/fuzz/corpus/<name>
# (TARNWICK_WRITE_SEEDS), then fuzzes from that corpus together with the
# seeds kept in the repository under fuzz/corpus/<name> (read only; new
# inputs go to the build folder). Targets run in parallel, at most one per
# core (FUZZ_JOBS overrides); crashes land in build/fuzz/artifacts/.
# --update-corpus replaces fuzz/corpus/<name> with the seeds each built
# target writes now. Exits non-zero when a target crashes, leaks, times out
# or cannot write its seeds.
set -uo pipefail

cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build/fuzz}
parallel=${FUZZ_JOBS:-$(nproc)}
kept=fuzz/corpus

update_corpus=0
if [ "${1:-}" = "--update-corpus" ]; then
  update_corpus=1
  shift
  seconds=0
else
  seconds=${1:-${FUZZ_SECONDS:-45}}
  [ $# -gt 0 ] && shift
fi
case $seconds in
  '' | *[!0-9]*) echo "fuzz: SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac

mapfile -t all < <(find "$build" -type f -name 'fuzz_*' -perm -u+x \
  -not -path '*/CMakeFiles/*' -not -path "$build/corpus/*" -not -path "$build/artifacts/*" | sort)
if [ ${#all[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build (build the fuzz preset first)" >&2
  exit 1
fi

# The subset named on the command line, or every target.
targets=()
if [ $# -eq 0 ]; then
  targets=("${all[@]}")
else
  for want in "$@"; do
    want=fuzz_${want#fuzz_}
    found=
    for t in "${all[@]}"; do
      [ "$(basename "$t")" = "$want" ] && found=$t
    done
    if [ -z "$found" ]; then
      echo "fuzz: no target $want in $build" >&2
      exit 2
    fi
    targets+=("$found")
  done
fi

if [ $update_corpus = 1 ]; then
  status=0
  for t in "${targets[@]}"; do
    name=$(basename "$t")
    rm -rf "${kept:?}/$name"
    mkdir -p "$kept/$name"
    if TARNWICK_WRITE_SEEDS=$kept/$name "$t" -runs=0 >/dev/null 2>&1; then
      echo "fuzz: $kept/$name: $(find "$kept/$name" -type f | wc -l) seeds"
    else
      echo "fuzz: $name could not write its seeds" >&2
      status=1
    fi
  done
  exit $status
fi

logs=$build/logs
mkdir -p "$logs" "$build/artifacts"

# Seeds, then a bounded run; the exit status lands in logs/<name>.rc.
run_one() {
  local target=$1 name
  name=$(basename "$target")
  local corpus=$build/corpus/$name log=$logs/$name.log
  local dirs=("$corpus")
  [ -d "$kept/$name" ] && dirs+=("$kept/$name")
  # Inputs kept from long runs and past crashes start every run too.
  for more in fuzz/found/$name fuzz/regressions/$name; do
    [ -d "$more" ] && dirs+=("$more")
  done
  mkdir -p "$corpus"
  if ! TARNWICK_WRITE_SEEDS=$corpus "$target" -runs=0 >"$log" 2>&1; then
    echo "seed writing failed" >>"$log"
    echo 1 >"$logs/$name.rc"
    return
  fi
  timeout $((seconds + 300)) "$target" "${dirs[@]}" -max_total_time="$seconds" \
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
