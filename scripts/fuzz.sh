#!/bin/sh
# Builds the libFuzzer targets (clang with ASan and UBSan) in build/fuzz and
# runs them.
#
#   scripts/fuzz.sh [TARGET] [SECONDS] [RUNS]
#                                        run one target (or "all", the default)
#                                        for SECONDS each (default 60), or until
#                                        RUNS executions when that comes first
#   scripts/fuzz.sh --smoke              every target over its seed corpus and
#                                        its regression inputs, then a short
#                                        fixed-seed run (what CI does)
#   scripts/fuzz.sh --list               the target names
#
# Targets are the fuzz/<name>_fuzzer.cpp files. Seeds are written by the
# project's seed writer into build/fuzz/seeds/<name>; the corpus a run grows
# is kept in build/fuzz/corpus/<name>; crashes, time-outs and memory blow-ups
# land in build/fuzz/artifacts/<name>. Committed regression inputs live in
# fuzz/regressions/<name> and run first, every time.
#
# Fuzzers run as a single job in one process (libFuzzer's -jobs would only move
# the same single job into a child writing fuzz-0.log), one target after the
# other, at the lowest priority (nice 19), so that other work on the machine
# keeps its share. Limits: 512 MB, and 1 s per input: the smoke run fails on a
# slower input; a long run saves every input slower than 1 s as slow-unit-* (to
# be replayed: at nice 19 on a busy machine a run can be starved for seconds)
# and stops only at 5 s.
set -eu
cd "$(dirname "$0")/.."

BUILD=build/fuzz
TARGETS="template_header compiled_template database_region node_fields flash_image default_db
save_as link_reply"
MEMORY="-rss_limit_mb=512 -malloc_limit_mb=512"
# ASan keeps 256 MB of freed memory by default, which counts against the
# 512 MB and makes every open's fresh image fault in new pages; a quarter of
# it still catches a use after free within an input and the next few.
ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64:malloc_context_size=16}"
export ASAN_OPTIONS

usage() {
  sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
}

mode=run
target=all
seconds=60
runs=-1
case "${1:-}" in
  --smoke) mode=smoke ;;
  --list) echo $TARGETS; exit 0 ;;
  -h|--help) usage ;;
  "") ;;
  *) target=$1; seconds=${2:-60}; runs=${3:--1} ;;
esac

if [ "$target" != all ]; then
  case " $(echo $TARGETS) " in
    *" $target "*) ;;
    *) echo "fuzz.sh: unknown target '$target' (one of: $(echo $TARGETS))" >&2; exit 2 ;;
  esac
  TARGETS=$target
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is needed (Debian: clang libclang-rt-14-dev)" >&2
  exit 2
fi

launcher=""
if command -v ccache >/dev/null 2>&1; then
  launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake --preset fuzz $launcher >/dev/null
fi
cmake --build --preset fuzz

rm -rf "$BUILD/seeds"
"$BUILD/bin/velmora-fuzz-seeds" "$BUILD/seeds"

status=0
for t in $TARGETS; do
  bin="$BUILD/bin/fuzz_$t"
  seeds="$BUILD/seeds/$t"
  regressions="fuzz/regressions/$t"
  artifacts="$BUILD/artifacts/$t"
  mkdir -p "$artifacts" "$seeds"
  set -- -dict="fuzz/dict/$t.dict" -artifact_prefix="$artifacts/" $MEMORY
  case $t in
    # Regions and images reach their quadratic corners only at some size.
    database_region|flash_image) set -- "$@" -max_len=16384 ;;
  esac
  inputs="$seeds"
  if [ -d "$regressions" ]; then inputs="$regressions $inputs"; fi

  if [ "$mode" = smoke ]; then
    scratch=$(mktemp -d)
    echo "== $t: seeds and regression inputs, then 500 fixed-seed runs"
    # shellcheck disable=SC2086
    if ! nice -n 19 "$bin" "$@" -timeout=1 -seed=1 -runs=500 -print_final_stats=0 "$scratch" $inputs \
        >"$artifacts/smoke.log" 2>&1; then
      tail -n 40 "$artifacts/smoke.log"
      echo "== $t: FAILED (log: $artifacts/smoke.log)"
      status=1
    else
      grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$artifacts/smoke.log" || true
    fi
    rm -rf "$scratch"
  else
    corpus="$BUILD/corpus/$t"
    mkdir -p "$corpus"
    echo "== $t: ${seconds}s"
    # shellcheck disable=SC2086
    if ! nice -n 19 "$bin" "$@" -timeout=5 -report_slow_units=1 -max_total_time="$seconds" -runs="$runs" \
        -print_final_stats=1 "$corpus" $inputs; then
      echo "== $t: FINDING (see $artifacts)"
      status=1
    fi
  fi
done
exit $status
