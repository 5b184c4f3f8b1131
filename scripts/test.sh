#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test tree and runs the whole suite, then again in a
# Release build; the thread tests under ThreadSanitizer and the fuzz targets' smoke runs follow.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vorlax_install_packages

build_dir="${VORLAX_TEST_BUILD_DIR:-$VORLAX_ROOT/build/test}"
# The benchmarks are built in the Release stage only: sanitized, each links the whole emulator at a
# few hundred megabytes, and the suite never runs them.
cmake -S "$VORLAX_ROOT" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAX_SANITIZE=ON -DVORLAX_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j "$(vorlax_jobs)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# run_stage DIR CTEST_ARGS...: one stage's tests; its failed-test list is cleared first, so a list left
# by an earlier run in a kept build folder is never reported.
run_stage() {
  local dir="$1"
  shift
  (cd "$dir" && rm -f Testing/Temporary/LastTestsFailed.log && ctest --output-on-failure -j "$(vorlax_jobs)" "$@") ||
    status=$?
}
run_stage "$build_dir" --timeout 600 "$@"

# The whole suite once more in a Release build (ccache keeps it quick): faults that only optimisation
# shows, such as a freed object's address taken by the next one, fail here. The benchmarks are built
# here, so a change that breaks one fails the run.
release_dir="${VORLAX_RELEASE_BUILD_DIR:-$VORLAX_ROOT/build/release}"
cmake -S "$VORLAX_ROOT" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLAX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$release_dir" -j "$(vorlax_jobs)"
run_stage "$release_dir" --timeout 600 "$@"

# The thread tests once more under ThreadSanitizer: a small build of just the executables that
# join the vorlax_tsan_tests target, run by their "tsan" label.
tsan_dir="${VORLAX_TSAN_BUILD_DIR:-$VORLAX_ROOT/build/tsan}"
cmake -S "$VORLAX_ROOT" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLAX_TSAN=ON \
  -DVORLAX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$tsan_dir" --target vorlax_tsan_tests -j "$(vorlax_jobs)"
run_stage "$tsan_dir" -L tsan --timeout 600

# Smoke runs of every fuzz target from its seeds, in the clang build.
vorlax_configure_fuzz_build
cmake --build "$VORLAX_FUZZ_BUILD_DIR" --target vorlax_fuzz_targets -j "$(vorlax_jobs)"
run_stage "$VORLAX_FUZZ_BUILD_DIR" -L fuzz

# The failures of every stage once more at the end, where a shortened log still shows them: each
# failed test is run again with its output, then the lists follow.
if [ "$status" -ne 0 ]; then
  summary=""
  for dir in "$build_dir" "$release_dir" "$tsan_dir" "$VORLAX_FUZZ_BUILD_DIR"; do
    failed="$dir/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$failed" ]; then
      summary+="Failed in $dir:"$'\n'"$(sed 's/^/  /' "$failed")"$'\n'
      echo "Running the failed tests of $dir again:"
      (cd "$dir" && ctest --rerun-failed --output-on-failure --timeout 600) || true
    fi
  done
  printf '%s' "$summary"
fi
exit "$status"
