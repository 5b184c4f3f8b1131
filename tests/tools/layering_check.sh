#!/usr/bin/env bash
# Fails when a file includes a layer above its own: common <- util <- core <- core/arcade <- qt.
# The sub-CPU cores and sound chips stand on the common library alone, a board family never includes
# another family (only the machine handlers see them all), and only src/qt uses Qt.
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

# The core library stands below the arcade layer; of its folders only the fullscreen screens that
# read the arcade layer (fullscreen_ui/arcade) build with it.
found=$(grep -rnE --include='*.h' --include='*.cpp' '^#include "core/arcade/' "$src/core" 2>/dev/null |
  grep -vE "^$src/core/(arcade|fullscreen_ui/arcade)/")
if [ -n "$found" ]; then
  echo "the core includes the arcade layer:"
  echo "$found"
  status=1
fi

families="sony_zn namco_system10 namco_system11 namco_system12 konami"
for family in $families; do
  others=$(echo "$families" | tr ' ' '\n' | grep -vx "$family" | paste -sd'|')
  check "the $family family includes another board family" "core/arcade/$family" "^#include \"core/arcade/($others)/"
done
found=$(grep -rnE --include='*.h' --include='*.cpp' "^#include \"core/arcade/($(echo "$families" | tr ' ' '|'))/" \
  "$src/core/arcade" "$src/core/fullscreen_ui" 2>/dev/null |
  grep -vE "^$src/core/arcade/(($(echo "$families" | tr ' ' '|'))/|machine_handler|board_entry_points\.h)")
if [ -n "$found" ]; then
  echo "shared arcade machinery includes a board family:"
  echo "$found"
  status=1
fi

# The devices reach the system core through its installed hooks, never its header.
for device in timers timing_event cpu/cpu_core cpu/cpu_interpreter expansion_windows bus dma mdec sio pad \
  interrupt_controller gpu/gpu gpu/gpu_commands gpu/gpu_backend spu cdrom/cdrom cdrom/cdrom_async_reader cdrom/cdrom_xa \
  cdrom/cd_image_device; do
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
