#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the fuzz targets and the benchmarks
# need. Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build g++ clang lld libclang-rt-14-dev pkg-config python3
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the code calls
  zlib1g-dev libpng-dev rapidjson-dev libargon2-dev libsamplerate0-dev libsodium-dev
  libsdl2-dev libpulse-dev libfreetype-dev libfontconfig-dev libmpg123-dev libstb-dev
  libkissfft-dev libgl-dev libegl-dev
  # the network plug-in's default transport
  libenet-dev
  # web requests, the master login's AES (libcrypto), and the argon2 program the login oracle runs
  libcurl4-openssl-dev libssl-dev argon2
  # Direct3D 12 over Vulkan on Mesa's CPU driver, and the shader oracles (DXBC to SPIR-V, validator)
  libvkd3d-dev libvulkan-dev mesa-vulkan-drivers vkd3d-compiler spirv-tools
  # the text system's font (found through fontconfig) and its fixture-font generator
  fonts-dejavu-core python3-fonttools
  # the screen-effect end-to-end test compares windows read back as arrays
  python3-numpy
  # the text readback test reads rendered lines back as text
  tesseract-ocr tesseract-ocr-eng
  # Mesa for headless OpenGL (EGL on llvmpipe) and a desktop for end-to-end runs
  libgl1-mesa-dri libegl-mesa0 mesa-utils xvfb xauth xdotool x11-utils x11-apps imagemagick xdg-utils
  # outside oracles and fixture generators
  qemu-user sox binutils binutils-mipsel-linux-gnu gcc-multilib
  # the script compiler's struct layout oracle (both bit-field modes)
  gcc-mingw-w64-i686
  # music fixtures and references: MIDI from CSV, MP3 streams and their decoder, a module player
  midicsv lame mpg123 libsox-fmt-mp3 openmpt123
  # a private sound server for the capture test
  pulseaudio pulseaudio-utils
  # disc images: outside checks of our CUE reading (bchunk splits a BIN into tracks, cd-info lists
  # a sheet's track starts)
  bchunk libcdio-utils
  # disc fixtures from outside tools (a sheet from shntool, an ISO data track) and a CDI checker
  shntool genisoimage iat
  # script compiler link inputs (DLLs of both machines, resource objects) and its outside
  # corpora: gcc's torture tests from the source package, csmith programs and their reducer
  gcc-mingw-w64-i686 gcc-mingw-w64-x86-64 binutils-mingw-w64-i686 csmith libcsmith-dev creduce gcc-12-source
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
