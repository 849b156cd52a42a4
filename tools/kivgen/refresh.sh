#!/usr/bin/env bash
# Regenerates every checked-in generated file of the tree without a build directory, in
# order: the resource-set records (src/res/ResourceSets.h) from the catalogue, then the
# reflection tables (the .kiv files, identifier headers and registries named by the .kivlist
# files), which read those records. The build does the same checks and fails when one is
# stale; `cmake --build <build dir> --target refresh` does the same as this script.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cxx=${CXX:-g++}
"$cxx" -std=c++20 -O1 -I "$root" -o "$tmp/ressets" tools/catalogue/ressets.cpp tools/catalogue/Catalogue.cpp
"$tmp/ressets" tools/catalogue/catalogue.txt src/res/ResourceSets.h --write
"$cxx" -std=c++20 -O1 -o "$tmp/kivgen" tools/kivgen/kivgen.cpp
mapfile -t lists < <(find . -name '*.kivlist' -not -path './build*' -not -path './.git/*' | sed 's|^\./||' | sort)
"$tmp/kivgen" --root "$root" --write "${lists[@]}"
