#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need,
# then configures and builds into ./build. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache
  libgtest-dev libbenchmark-dev
  binutils-arm-none-eabi gcc-arm-none-eabi
  libstb-dev
  libsdl2-dev libgl1-mesa-dri libgl-dev libimgui-dev
  xvfb xauth imagemagick xdotool x11-utils
  fonts-lato fonts-noto-core fonts-noto-color-emoji libfreetype-dev libharfbuzz-dev
  python3 netcat-openbsd zip unzip
  tcc
)
# The libFuzzer programs of tests/fuzz (HARROWFEN_FUZZ=ON, built with clang)
# need clang and its runtime libraries; installed only when asked for.
if [ "${HARROWFEN_FUZZ:-OFF}" = "ON" ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}"
cmake --build build --parallel "$(nproc)"

# A first run, without the game: the project's own demo image, headless, on
# the interpreter, with its last frame written as a picture.
demo="build/guest/demo_bars.gba"
if [ -f "$demo" ] && [ -f build/guest/bios.bin ]; then
  TOLVANE_FORCE_INTERP=1 build/Harrowfen --no-window --frames 60 --bios build/guest/bios.bin --bios-hle \
    --rom "$demo" --rom-sha1 "$(sha1sum "$demo" | cut -d' ' -f1)" --dump-png build/demo.png
  echo "demo frame written to build/demo.png"
fi
