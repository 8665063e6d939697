#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up a Debian 12 machine for the project and builds it.
#   scripts/setup.sh run   install what is missing, build the programs, start bairo
#   scripts/setup.sh test  install what is missing, build, run every test
#   scripts/setup.sh deps [PACKAGE...]  only install (the build's packages and any named)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
# dpkg-dev and file make the Debian package (cpack, dpkg-shlibdeps); libxcb1-dev the
# real-window tests' ping tool, which a configure with tests needs to find; libgpiod-dev
# and libhidapi-dev the GPIO chips and the USB HID relay boards; qt6-translations-l10n
# Qt's own dialogs and menus in Japanese; libmosquitto-dev the stations on an MQTT broker,
# libssl-dev the headers of the OpenSSL it loads, with which a station finds why TLS failed;
# libola-dev the client of olad, for the ola: outputs.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config dpkg-dev file qt6-base-dev qt6-svg-dev fonts-ipafont-gothic libbenchmark-dev
  libxcb1-dev libgpiod-dev libhidapi-dev qt6-translations-l10n libmosquitto-dev libssl-dev libola-dev)
# mutter, with a private session bus from dbus-daemon, is the second window manager of the
# real-window tests; weston (without a screen, or as a window of Xvfb that takes xdotool's
# input) and qt6-wayland's platform plugin their Wayland; mosquitto the broker the stations'
# tests start, openssl the certificates of its TLS test, mosquitto-clients the benchmark's
# floor; ola's olad and tshark the decoders that read the sACN packets, iproute2's ip the
# virtual interfaces of their private network.
TEST_PACKAGES=(xvfb xauth xdotool openbox wmctrl x11-utils imagemagick desktop-file-utils man-db lintian appstream
  mutter dbus-daemon weston qt6-wayland mosquitto mosquitto-clients openssl ola tshark iproute2)
# The emulated PC of the port tests; the kernel comes from Debian's package at test time.
# linux-headers-amd64 builds the test GPIO chip module for that kernel.
QEMU_PACKAGES=(qemu-system-x86 busybox-static cpio linux-headers-amd64)

# Another install in progress (the desktop's updates, a second terminal) holds dpkg's lock:
# wait for it rather than fail.
APT_OPTIONS=(-o DPkg::Lock::Timeout=600)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing [--no-install-recommends] PACKAGE...
install_missing() {
  local options=()
  if [ "${1:-}" = --no-install-recommends ]; then
    options+=("$1")
    shift
  fi
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root apt-get "${APT_OPTIONS[@]}" update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "${APT_OPTIONS[@]}" install -y -q "${options[@]}" "${missing[@]}"
}

# The port tests in the emulated PC fetch Debian's kernel package at test time.
ensure_kernel_listed() {
  apt-cache show linux-image-amd64 >/dev/null 2>&1 || as_root apt-get "${APT_OPTIONS[@]}" update -q
}

# The programs alone, for run: no tests, benchmarks or fuzzers.
PROGRAM_TARGETS=(bairo bairo1 zelko bairo-script bairo-chart-png)

# build [--programs] [CMAKE_OPTION...]
build() {
  local targets=()
  if [ "${1:-}" = --programs ]; then
    targets=(--target "${PROGRAM_TARGETS[@]}")
    shift
  fi
  local options=()
  # CI holds the project's own code to its warnings.
  [ "${CI:-}" = true ] && options+=(-DBAIRO_WARNINGS_AS_ERRORS=ON)
  cmake -S . -B "$BUILD_DIR" -G Ninja "${options[@]}" "$@"
  cmake --build "$BUILD_DIR" "${targets[@]}"
}

case "${1:-}" in
  run)
    install_missing "${BUILD_PACKAGES[@]}"
    build --programs
    exec "$BUILD_DIR/programs/bairo"
    ;;
  test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_missing --no-install-recommends "${QEMU_PACKAGES[@]}"
    ensure_kernel_listed
    shift
    build "$@"
    # The suites run side by side: most of their time goes on waiting for windows, servers
    # and emulated PCs rather than on the processor. CTEST_PARALLEL_LEVEL sets how many.
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(($(nproc) + 2))}"
    ;;
  deps)
    shift
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "$@"
    install_missing --no-install-recommends "${QEMU_PACKAGES[@]}"
    ;;
  *)
    echo "usage: $0 run|test|deps [PACKAGE...]" >&2
    exit 2
    ;;
esac
