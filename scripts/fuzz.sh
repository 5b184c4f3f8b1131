#!/usr/bin/env bash
# Runs one libFuzzer target for a given time: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# Targets: the tests/fuzz/fuzz_*.cpp files, e.g. ini_settings state_sections state_file gdb_packets compression
# arcade_yaml disc_images image_files; arcade_states boots the board VORLAX_FUZZ_ARCADE_BOARD names (s11 by default;
# an unknown name makes the target list them). VORLAX_FUZZ_FAST=1 runs the campaign build of scripts/setup.sh
# (no AddressSanitizer, emulation loops out of the coverage) for targets that run emulated frames.
# A campaign of random programs in the four CPU engines: scripts/fuzz.sh cpu_engines PROGRAMS [FIRST_SEED [JOBS]]
# (programs of the newest generator; each job's log ends with its count and the seeds that differed)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ "${1:-}" = cpu_engines ]; then
  programs="${2:?usage: $0 cpu_engines PROGRAMS [FIRST_SEED [JOBS]]}"
  first="${3:-1}"
  jobs="${4:-4}"
  vorlax_install_packages
  build="$VORLAX_ROOT/build/release"
  cmake -S "$VORLAX_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target code_cache_engine_fuzz_tests -j "$jobs"
  logs="$build/engine-fuzz"
  mkdir -p "$logs"
  # Each job runs its own range of seeds; every differing seed is reported with its shortest program.
  per_job=$(( (programs + jobs - 1) / jobs ))
  pids=()
  for ((job = 0; job < jobs; job++)); do
    start=$(( first + job * per_job ))
    count=$(( programs - job * per_job ))
    [ "$count" -gt "$per_job" ] && count=$per_job
    [ "$count" -le 0 ] && break
    VORLAX_ENGINE_FUZZ_PROGRAMS=$count VORLAX_ENGINE_FUZZ_FIRST_SEED=$start \
      "$build/tests/core/cpu/code_cache/code_cache_engine_fuzz_tests" >"$logs/job$job.log" 2>&1 &
    pids+=($!)
  done
  status=0
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  grep -h "^seed \|^engine fuzz done: " "$logs"/job*.log || true
  echo "logs: $logs"
  exit $status
fi

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target="$1"
seconds="$2"
shift 2
if [ ! -f "$VORLAX_ROOT/tests/fuzz/fuzz_$target.cpp" ]; then
  echo "unknown target '$target'; targets:" $(cd "$VORLAX_ROOT/tests/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//') >&2
  exit 2
fi

vorlax_install_packages
vorlax_configure_fuzz_build
cmake --build "$VORLAX_FUZZ_BUILD_DIR" --target "fuzz_$target" -j "$(vorlax_jobs)"

corpus="$VORLAX_ROOT/build/fuzz-corpus/$target"
seeds="$VORLAX_ROOT/tests/fuzz/corpus/$target"
export VORLAX_FUZZ_SEED_DIR="$VORLAX_FUZZ_BUILD_DIR/tests/fuzz/seeds/$target"
mkdir -p "$corpus" "$seeds" "$VORLAX_FUZZ_SEED_DIR"
# Targets that write their input to files do so in the temporary folder; in memory, a file's sync costs nothing
# and the run is bound by the parser rather than the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export LSAN_OPTIONS="suppressions=$VORLAX_ROOT/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The YAML library's frames, which its leak suppression names, are only found by the slow unwinder.
if [ "$target" = arcade_yaml ]; then
  export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi
# A target that writes its own seeds (from a set-up machine or its format writers) fills that folder
# before the corpus folders are read.
# A target's dictionary, when it has one.
dict=()
if [ -f "$VORLAX_ROOT/tests/fuzz/$target.dict" ]; then
  dict=(-dict="$VORLAX_ROOT/tests/fuzz/$target.dict")
fi
exec "$VORLAX_FUZZ_BUILD_DIR/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 "${dict[@]}" "$@" "$corpus" \
  "$seeds" "$VORLAX_FUZZ_SEED_DIR"
