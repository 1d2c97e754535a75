#!/usr/bin/env bash
# Installs every Debian package that building, running and testing CORVELANE
# needs, when one is missing. Sourced by run.sh and test.sh.
set -euo pipefail

CORVELANE_PACKAGES=(
  # build (g++ brings gcc's sanitizer runtimes, libasan8 and libubsan1, which
  # tools/check-sanitizers.sh and CI use)
  build-essential cmake ninja-build pkg-config
  # core libraries
  libjpeg62-turbo-dev zlib1g-dev libtiff-dev liblcms2-dev libexif-dev
  # metafiles (libwmf draws text with the URW base fonts), WebP, HEIF/AVIF, JPEG XL
  libwmf-dev fonts-urw-base35 libemf2svg-dev librsvg2-dev libwebp-dev libheif-dev libjxl-dev
  # interface layer
  qt6-base-dev qt6-translations-l10n libchm-dev
  fonts-wine fonts-liberation2 fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libpng-dev libgif-dev libbenchmark-dev
  time
  xvfb xauth
  # installation and package tests: the launcher's and metainfo's validators,
  # man, and file (cpack's dpkg-shlibdeps step runs it on the programs)
  desktop-file-utils appstream man-db file
)

corvelane_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    # A Debian installed with a root password has no sudo: say what to run as root.
    echo "sudo is not installed: run this as root (su -), then this script again:" >&2
    echo "  $*" >&2
    return 1
  fi
}

corvelane_install_packages() {
  local missing=()
  local p
  for p in "${CORVELANE_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
      echo "sudo is not installed: run this as root (su -), then this script again:" >&2
      echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
      return 1
    fi
    corvelane_as_root env DEBIAN_FRONTEND=noninteractive apt-get update
    corvelane_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
  fi
  corvelane_fetch_chmcmd
}

# The help file is compiled by chmcmd from fp-utils; only that one binary is
# needed, so it is unpacked into the build tree instead of installing the
# whole Pascal tool chain.
corvelane_fetch_chmcmd() {
  local dest="$CORVELANE_ROOT/build/tools/chmcmd"
  [ -x "$dest/usr/bin/chmcmd-3.2.2" ] && return 0
  command -v chmcmd >/dev/null 2>&1 && return 0
  mkdir -p "$dest"
  local tmp
  tmp=$(mktemp -d)
  if ! (cd "$tmp" && apt-get download fp-utils-3.2.2 >/dev/null 2>&1); then
    corvelane_as_root env DEBIAN_FRONTEND=noninteractive apt-get update >/dev/null
    (cd "$tmp" && apt-get download fp-utils-3.2.2)
  fi
  dpkg-deb -x "$tmp"/fp-utils-3.2.2_*.deb "$dest"
  rm -rf "$tmp"
}

# Extra arguments go to the configure step (test.sh: -DCORVELANE_WERROR=ON).
corvelane_configure_and_build() {
  local jobs
  jobs=$(nproc)
  cmake -S "$CORVELANE_ROOT" -B "$CORVELANE_ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$CORVELANE_ROOT/build" -j "$jobs"
}
