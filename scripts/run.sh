#!/usr/bin/env bash
# Installs what is missing, builds the Release programs and starts the program's main job.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vorlax_install_packages

build_dir="${VORLAX_RUN_BUILD_DIR:-$VORLAX_ROOT/build/release}"
cmake -S "$VORLAX_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
# Only the two programs this script starts; scripts/test.sh builds the tests and benchmarks.
cmake --build "$build_dir" -j "$(vorlax_jobs)" --target vorlax-qt vorlax-headless

# With a display (X11, or XWayland on a Wayland desktop) the desktop program starts.
if [ -n "${DISPLAY:-}" ]; then
  exec "$build_dir/src/qt/vorlax-qt" "$@"
fi

# Without one the machine runs headless. The demo BIOS greets through the TTY port.
echo
echo "Running the demo BIOS for one emulated second with the headless harness:"
"$build_dir/tests/tools/vorlax-headless" --bios "$build_dir/tests/guest/headless_demo.bin" --seconds 1
