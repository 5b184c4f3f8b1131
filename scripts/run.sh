#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the program's main job.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
vorlax_install_packages

build_dir="${VORLAX_RUN_BUILD_DIR:-$VORLAX_ROOT/build/release}"
cmake -S "$VORLAX_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$(vorlax_jobs)"

echo
echo "Built in $build_dir:"
find "$build_dir" -maxdepth 3 -type f \( -name '*.a' -o -perm -u+x \) \
  \( -path '*/src/*' -o -path '*/bench/*' -o -path '*/tests/*' \) ! -name '*.sh' ! -path '*/CMakeFiles/*' \
  | sed "s|^$build_dir/|  |" | sort
echo
echo "No runnable machine exists yet: the libraries, tests and benchmarks above are what Vorlax builds today."
