#!/usr/bin/env bash
# Shared set-up for run.sh and test.sh: installs the Debian packages the build
# and the tests need (only what is missing), then exports build helpers.
set -euo pipefail

VORLAX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export VORLAX_ROOT
# Compiler cache entries of one clone serve every other clone: paths inside the tree are hashed
# relative to it, and the build folder's own path (kept in debug information) is left out.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$VORLAX_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

VORLAX_PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  libfmt-dev libzstd-dev zlib1g-dev libxxhash-dev libfast-float-dev libsimpleini-dev
  libcurl4-openssl-dev libssl-dev libimgui-dev libfreetype-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  lame libmpg123-dev
  binutils-mipsel-linux-gnu gdb-multiarch
  binutils-m68k-linux-gnu binutils-sh-elf binutils-h8300-hms binutils-z80
  liblzma-dev libflac-dev libfyaml-dev libminizip-dev libarchive-dev
  libcubeb-dev libsdl2-dev libsoundtouch-dev libkissfft-dev
  libpng-dev libjpeg-dev libwebp-dev glslang-tools python3-pil libshaderc-dev libspirv-cross-c-shared-dev zstd
  glslang-dev spirv-tools
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers
  clang libclang-rt-14-dev
  xorriso xxhash hdparm 7zip dosfstools mtools fdisk unzip
  qt6-base-dev qt6-base-dev-tools libx11-dev xvfb xauth x11-utils
  libevdev-dev libudev-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n fonts-roboto fonts-noto-cjk xdotool
  adwaita-icon-theme librsvg2-bin libqt6svg6
  libxcb1-dev
  libdbus-1-dev dbus-daemon libxss-dev
  libxbyak-dev libzydis-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libepoxy-dev libegl-dev libgl-dev libgles-dev libgles2 libegl-mesa0 libgl1-mesa-dri
)

vorlax_install_packages() {
  local missing=()
  local pkg
  for pkg in "${VORLAX_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The clang build with the libFuzzer targets (no unit tests or benchmarks built in it). With
# VORLAX_FUZZ_FAST=1, a long campaign's build: optimised, UndefinedBehaviorSanitizer only, and the emulated
# instruction and pixel loops left out of the coverage (several times the executions of the targets that run
# frames, for hangs and refusals rather than memory faults).
if [ "${VORLAX_FUZZ_FAST:-0}" = 1 ]; then
  VORLAX_FUZZ_BUILD_DIR="${VORLAX_FUZZ_BUILD_DIR:-$VORLAX_ROOT/build/fuzz-fast}"
else
  VORLAX_FUZZ_BUILD_DIR="${VORLAX_FUZZ_BUILD_DIR:-$VORLAX_ROOT/build/fuzz}"
fi
vorlax_configure_fuzz_build() {
  local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "${VORLAX_FUZZ_FAST:-0}" = 1 ]; then
    options=(-DCMAKE_BUILD_TYPE=Release -DVORLAX_FUZZ_SANITIZERS=undefined
             -DVORLAX_FUZZ_COVERAGE_IGNORELIST="$VORLAX_ROOT/tests/fuzz/emulation_loops.ignorelist")
  fi
  CC=clang CXX=clang++ cmake -S "$VORLAX_ROOT" -B "$VORLAX_FUZZ_BUILD_DIR" -G Ninja \
    "${options[@]}" -DVORLAX_FUZZ=ON -DVORLAX_BUILD_BENCHMARKS=OFF >/dev/null
}

vorlax_jobs() {
  nproc 2>/dev/null || echo 4
}
