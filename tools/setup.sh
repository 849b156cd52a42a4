#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Cargovane needs.
# Safe to run again: it only asks apt for packages that are not installed yet.
#   tools/setup.sh          the Linux build and its tests
#   tools/setup.sh win64    also the Windows cross-build: the mingw-w64 toolchain, wine64 to
#                           run its tests, and the Debian source entries that the libraries
#                           it cross-builds are fetched from (tools/win64/deps.sh)
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake pkg-config git
  libgtest-dev libgmock-dev googletest
  libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libvorbis-dev  # the decoder, and the encoder (libvorbisenc) of the Windows tree's music
  liblodepng-dev libsoundio-dev libx11-dev
  zlib1g-dev     # the display tests compress their pictures with it
  libfluidsynth-dev libfreetype-dev libcairo2-dev
  fonts-dejavu-core timgm6mb-soundfont
  xvfb xauth
  clang libclang-rt-dev
  ccache  # reuses compiled objects between builds and clones; the build uses it when present
  mold    # the linker of native builds (the build uses it when present): test programs link faster
  python3-minimal  # the include check of the test command (tools/layers.py)
)

WIN64_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev   # zlib, which GLib needs, is packaged for mingw already
  wine64
  dpkg-dev             # apt-get source unpacks with dpkg-source
  meson ninja-build autoconf automake libtool
)
win64=0
for arg in "$@"; do
  case "$arg" in
    win64) win64=1; PACKAGES+=("${WIN64_PACKAGES[@]}") ;;
    *) echo "setup: unknown argument $arg" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  SUDO=(false)
fi

# The Windows libraries are built from Debian's source packages: turn on the deb-src entries
# beside the machine's deb entries (once; apt-get update afterwards).
enable_deb_src() {
  local changed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 files: "Types: deb" of the Debian archives gains deb-src.
    if grep -q '^URIs: .*debian' "$f" && grep -qx 'Types: deb' "$f"; then
      "${SUDO[@]}" sed -i 's/^Types: deb$/Types: deb deb-src/' "$f"
      changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb .*debian' /etc/apt/sources.list &&
     ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb .*debian' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${SUDO[@]}" tee -a /etc/apt/sources.list >/dev/null
    changed=1
  fi
  if [ $changed -eq 1 ] || ! apt-cache showsrc libogg 2>/dev/null | grep -q '^Package:'; then
    echo "setup: fetching the Debian source package lists"
    "${SUDO[@]}" apt-get update -q
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  if [ $win64 -eq 1 ]; then enable_deb_src; fi
  exit 0
fi

if [ "${SUDO[*]}" = false ]; then
  echo "setup: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
if [ $win64 -eq 1 ]; then enable_deb_src; fi
