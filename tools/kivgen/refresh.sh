#!/usr/bin/env bash
# Regenerates every checked-in reflection table of the tree (the .kiv files and identifier
# headers named by the .kivlist files) from the annotated sources, without a build
# directory. The build does the same check and fails when a table is stale.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"${CXX:-g++}" -std=c++20 -O1 -o "$tmp/kivgen" tools/kivgen/kivgen.cpp
mapfile -t lists < <(find . -name '*.kivlist' -not -path './build*' -not -path './.git/*' | sed 's|^\./||' | sort)
"$tmp/kivgen" --root "$root" --write "${lists[@]}"
