#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Cargovane needs.
# Safe to run again: it only asks apt for packages that are not installed yet.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake pkg-config git
  libgtest-dev libgmock-dev googletest
  libglfw3-dev libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri
  libvorbis-dev liblodepng-dev libsoundio-dev libx11-dev
  libfluidsynth-dev libfreetype-dev libcairo2-dev
  fonts-dejavu-core timgm6mb-soundfont
  xvfb xauth
  clang libclang-rt-dev
  ccache  # reuses compiled objects between builds and clones; the build uses it when present
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "setup: missing packages (${missing[*]}) and neither root nor sudo is available" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
