#!/usr/bin/env bash
# Fails when a file includes a layer above its own: common <- util <- core <- core/arcade <- qt.
# The sub-CPU cores and sound chips stand on the common library alone, and only src/qt uses Qt.
set -u
src="${1:?usage: layering_check.sh SRC_DIR}"
status=0

check() {
  local description="$1" folder="$2" pattern="$3" allowed="${4:-^$}"
  local found
  found=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" "$src/$folder" 2>/dev/null | grep -vE "$allowed")
  if [ -n "$found" ]; then
    echo "$description:"
    echo "$found"
    status=1
  fi
}

check "common includes a higher layer" common '^#include "(util|core|qt)/'
check "util includes a higher layer" util '^#include "(core|qt)/'
check "the sub-CPU cores and sound chips include more than the common library" core/cpu-cores \
  '#include "(util|core|qt)/' '#include "core/cpu-cores/'

# The devices reach the system core through its installed hooks, never its header.
for device in timers timing_event cpu_core cpu_interpreter expansion_windows bus dma mdec sio pad interrupt_controller gpu \
  gpu_commands gpu_backend spu cdrom cdrom_async_reader cdrom_xa cd_image_device; do
  found=$(grep -nE '^#include "core/system\.h"' "$src/core/$device".{h,cpp} 2>/dev/null)
  if [ -n "$found" ]; then
    echo "a device includes the system core: $found"
    status=1
  fi
done

qt=$(grep -rlnE --include='*.h' --include='*.cpp' '^#include <(Q[A-Za-z]|Qt[A-Za-z]*/)' "$src" 2>/dev/null | grep -v "^$src/qt/")
if [ -n "$qt" ]; then
  echo "Qt outside src/qt:"
  echo "$qt"
  status=1
fi

[ "$status" -eq 0 ] && echo "layering: ok"
exit "$status"
