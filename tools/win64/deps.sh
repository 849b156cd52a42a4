#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build with the mingw-w64 toolchain, each from its
# Debian source package (apt-get source; tools/setup.sh win64 turns the deb-src entries on),
# into a cache outside the tree:
#
#   ${CGV_WIN64_CACHE:-~/.cache/cargovane-win64}/<package>-<version>/   bin, lib, include
#
# A package whose directory exists for the version apt offers, built by the same recipe from
# the same packages below it, is reused; a new Debian version builds anew beside the old
# one, a changed recipe rebuilds it and what was built over it. At the end
# the file "prefixes" in the cache lists the directories of this run, one a line, in the
# order the build uses them.
#
#   tools/win64/deps.sh            build what is missing
#   tools/win64/deps.sh --check    exit 0 when nothing is missing, 1 otherwise (builds nothing)
#
# Exit status 3 means the package archive could not give a source package (no deb-src entry,
# no network, a mirror missing the files); any other failure is 1.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
HOST=x86_64-w64-mingw32
cache=${CGV_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cargovane-win64}
jobs=${CGV_JOBS:-$(nproc 2>/dev/null || echo 2)}
check_only=0
[ "${1:-}" = --check ] && check_only=1

mkdir -p "$cache"
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib STRIP=$HOST-strip
export WINDRES=$HOST-windres RC=$HOST-windres
# pkg-config sees the mingw system directory and the packages built so far, nothing of Linux.
PKG_CONFIG_LIBDIR=/usr/$HOST/lib/pkgconfig
export PKG_CONFIG_LIBDIR PKG_CONFIG_PATH=
prefixes=()

add_prefix() {
  prefixes+=("$1")
  PKG_CONFIG_LIBDIR="$1/lib/pkgconfig:$PKG_CONFIG_LIBDIR"
}

# The versions of the source packages that apt-get source would fetch, asked once for all
# (each apt-get call reads the package lists anew, seconds each): "<package> <version>" lines.
# apt-get leaves out a package whose files lie in its working directory: it runs in an empty one.
declare -A versions
source_versions() {
  local empty line dsc
  empty=$(mktemp -d)
  # Lines "'URI' FILE SIZE HASH"; the .dsc file's name is <package>_<version>.dsc.
  while read -r line; do
    dsc=${line%.dsc}
    versions[${dsc%%_*}]=${dsc#*_}
  done < <(cd "$empty" && apt-get source -q --only-source --print-uris "$@" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2}')
  rmdir "$empty"
  local pkg
  for pkg in "$@"; do
    [ -n "${versions[$pkg]:-}" ] || { echo "deps: no source package $pkg (run tools/setup.sh win64)" >&2; exit 3; }
  done
}

cmake_cross() {  # source dir, prefix, cmake arguments...
  local src=$1 pre=$2; shift 2
  cmake -S "$src" -B _cross -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_SYSTEM_PROCESSOR=x86_64 -DCMAKE_C_COMPILER=$CC -DCMAKE_CXX_COMPILER=$CXX \
    -DCMAKE_RC_COMPILER=$WINDRES -DCMAKE_INSTALL_PREFIX="$pre" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_FIND_ROOT_PATH="/usr/$HOST$(IFS=';'; [ ${#prefixes[@]} -gt 0 ] && echo ";${prefixes[*]}")" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY \
    -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY "$@" &&
  cmake --build _cross -j "$jobs" &&
  cmake --install _cross
}

configure_cross() {  # prefix, configure arguments...
  local pre=$1; shift
  ./configure --host=$HOST --prefix="$pre" --disable-static "$@" &&
  make -j "$jobs" &&
  make install
}

# ---------------------------------------------------------------- recipes (run in the source)

# The export lists of libogg and libvorbis name a library ("ogg") or none, which GNU ld takes
# for the DLL's name or refuses: the name comes from the build instead (libogg.dll).
recipe_libogg() {
  sed -i '/^LIBRARY/d' win32/*.def &&
  cmake_cross . "$1" -DBUILD_SHARED_LIBS=ON -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
}
recipe_libvorbis() {
  sed -i '/^LIBRARY/d' win32/*.def &&
  cmake_cross . "$1" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTING=OFF
}
recipe_libsoundio() {
  # WASAPI and the dummy backend; the library only (its examples want the console's tools).
  cmake_cross . "$1" -DBUILD_STATIC_LIBS=OFF -DBUILD_EXAMPLE_PROGRAMS=OFF -DBUILD_TESTS=OFF \
    -DENABLE_JACK=OFF -DENABLE_PULSEAUDIO=OFF -DENABLE_ALSA=OFF -DENABLE_COREAUDIO=OFF -DENABLE_WASAPI=ON &&
  mkdir -p "$1/bin" && mv "$1"/lib/*.dll "$1/bin/"  # beside the other packages' DLLs
}
recipe_lodepng() {
  # Debian builds the shared library from the two files; so does this, as a static archive.
  mkdir -p "$1/lib" "$1/include" &&
  $CXX -O2 -c lodepng.cpp -o lodepng.o &&
  $AR rcs "$1/lib/liblodepng.a" lodepng.o &&
  cp lodepng.h "$1/include/"
}
recipe_glfw3() {
  cmake_cross . "$1" -DBUILD_SHARED_LIBS=OFF -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
}
# The testing library without its mocking part, which no test uses.
recipe_googletest() { cmake_cross . "$1" -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF -DCMAKE_CXX_STANDARD=20; }
recipe_libffi() {
  # Debian's pkg-config file names no library directory (its own is the system's): add ours.
  configure_cross "$1" --disable-docs --disable-multi-os-directory &&
  sed -i 's|^Libs: *-lffi|Libs: -L${libdir} -lffi|' "$1/lib/pkgconfig/libffi.pc"
}
recipe_pcre2() {
  cmake_cross . "$1" -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF -DPCRE2_BUILD_PCRE2_8=ON \
    -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF
}
recipe_glib2_0() {
  # The message-catalogue stand-in goes into the compiler commands themselves, so that every
  # check meson makes sees it (a cross compiler ignores LIBRARY_PATH); nothing is fetched from
  # the network (no subproject downloads).
  local intl="'-I$intl_prefix/include', '-L$intl_prefix/lib'"
  cat > cross.ini <<EOF
[binaries]
c = ['$CC', $intl]
cpp = ['$CXX', $intl]
ar = '$AR'
strip = '$STRIP'
windres = '$WINDRES'
pkgconfig = 'pkg-config'
[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup _cross --cross-file cross.ini --wrap-mode=nodownload --prefix="$1" --libdir=lib --buildtype=release \
    -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false -Dgtk_doc=false \
    -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Dlibelf=disabled -Dsysprof=disabled \
    -Ddtrace=false -Dsystemtap=false -Dglib_debug=disabled &&
  ninja -C _cross -j "$jobs" &&
  ninja -C _cross install
}
recipe_fluidsynth() {
  # The synthesiser alone: no audio or MIDI drivers, no file formats beyond the SoundFont.
  local off=()
  for o in libsndfile jack pulseaudio alsa oss dbus readline sdl2 lash ladcca openmp libinstpatch \
           pipewire systemd dsound wasapi waveout winmidi midishare portaudio network ipv6 coreaudio \
           coremidi framework aufile opensles oboe; do
    off+=("-Denable-$o=OFF")
  done
  cmake_cross . "$1" -DBUILD_SHARED_LIBS=ON -Denable-threads=ON "${off[@]}"
}

# ---------------------------------------------------------------- driver

# The packages are planned in the order the build uses them (the prefixes file's order);
# those that are missing then build side by side, as many at a time as there are jobs, each
# once the packages it builds on are there: most of a package's time is one process at a time
# (fetching, unpacking, its configure checks), which alone would leave the cores idle.
missing=0
declare -A stamps pres views recipes needs
to_build=()
build() {  # source package, recipe function, packages it builds on...
  local pkg=$1 fn=$2 pre stamp dep
  shift 2
  pre="$cache/$pkg-${versions[$pkg]}"
  pres[$pkg]=$pre
  # What the build is made of: the recipe and the builds it uses.
  stamp=$({ declare -f "$fn"; for dep in "$@"; do echo "${stamps[$dep]}"; done; } | sha256sum | cut -c1-16)
  stamps[$pkg]=$stamp
  # The prefixes its build sees: those of the packages it builds on and of theirs, one a line.
  views[$pkg]=$(for dep in "$@"; do [ -z "${views[$dep]:-}" ] || echo "${views[$dep]}"; echo "${pres[$dep]}"; done | awk '!seen[$0]++')
  add_prefix "$pre"
  if [ -f "$pre/.built" ] && [ "$(cat "$pre/.built")" = "$stamp" ]; then return; fi
  if [ $check_only -eq 1 ]; then missing=1; return; fi
  recipes[$pkg]=$fn
  needs[$pkg]="$*"
  to_build+=("$pkg")
}

build_one() {  # source package (run in a subshell of its own)
  local pkg=$1 ver=${versions[$1]} pre=${pres[$1]} fn=${recipes[$1]} work line
  prefixes=()
  PKG_CONFIG_LIBDIR=/usr/$HOST/lib/pkgconfig
  while IFS= read -r line; do [ -z "$line" ] || add_prefix "$line"; done <<< "${views[$pkg]}"
  echo "deps: cross-building $pkg $ver"
  local start=$SECONDS
  work="$cache/work/$pkg"
  rm -rf "$pre" "$work"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get source -q --only-source "$pkg=$ver" >fetch.log 2>&1); then
    # The archive may lack a package's Debian part while it has the upstream tarball: build
    # that, without Debian's patches, and say so.
    local orig
    orig=$(find "$work" -maxdepth 1 -name "*.orig.tar.*" | head -1)
    if [ -z "$orig" ]; then
      cat "$work/fetch.log" >&2
      echo "deps: $pkg $ver: the archive gave neither its Debian source nor its upstream tarball" >&2
      rm -rf "$work"
      exit 3
    fi
    echo "deps: $pkg: only the upstream tarball could be fetched; building it without Debian's patches" >&2
    tar -xf "$orig" -C "$work"
  fi
  local dir
  dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
  if ! (cd "$dir" && "$fn" "$pre") >"$work/build.log" 2>&1; then
    tail -40 "$work/build.log" >&2
    echo "deps: $pkg failed; the whole log: $work/build.log" >&2
    exit 1
  fi
  echo "${stamps[$pkg]}" > "$pre/.built"
  rm -rf "$work"
  echo "deps: $pkg $ver built in $((SECONDS - start)) s"
}

# Builds the planned packages, each as soon as those it builds on are built. A failure lets
# the builds under way finish and starts no other; the status is 1 for a failed build, else
# 3 for a source package the archive did not give.
build_planned() {
  local -A pkg_of built
  local pkg dep ready started pid rc status=0 running=0
  local waiting=("${to_build[@]}")
  while :; do
    started=()
    if [ $status -eq 0 ]; then
      for pkg in "${waiting[@]}"; do
        ready=1
        for dep in ${needs[$pkg]}; do
          if [ -n "${recipes[$dep]:-}" ] && [ -z "${built[$dep]:-}" ]; then ready=0; fi
        done
        if [ $ready -eq 1 ] && [ $running -lt "$jobs" ]; then
          build_one "$pkg" &
          pkg_of[$!]=$pkg
          running=$((running + 1))
          started+=("$pkg")
        fi
      done
      local rest=()
      for pkg in "${waiting[@]}"; do
        [[ " ${started[*]} " == *" $pkg "* ]] || rest+=("$pkg")
      done
      waiting=("${rest[@]}")
    fi
    [ $running -gt 0 ] || break
    rc=0
    wait -n -p pid || rc=$?
    running=$((running - 1))
    if [ $rc -eq 0 ]; then
      built[${pkg_of[$pid]}]=1
    elif [ $rc -eq 3 ] && [ $status -ne 1 ]; then
      status=3
    else
      status=1
    fi
  done
  return $status
}

# Our own message-catalogue stand-in for GLib (tools/win64/intl), keyed by its sources.
build_intl() {
  local key pre
  key=$(cat "$here/intl/libintl.h" "$here/intl/intl.c" | sha256sum | cut -c1-12)
  pre="$cache/intl-$key"
  stamps[intl]=$key
  pres[intl]=$pre
  views[intl]=
  intl_prefix=$pre
  if [ ! -f "$pre/.built" ]; then
    if [ $check_only -eq 1 ]; then missing=1; return; fi
    mkdir -p "$pre/include" "$pre/lib"
    cp "$here/intl/libintl.h" "$pre/include/"
    $CC -O2 -c "$here/intl/intl.c" -o "$pre/lib/intl.o"
    $AR rcs "$pre/lib/libintl.a" "$pre/lib/intl.o"
    echo "$key" > "$pre/.built"
  fi
  add_prefix "$pre"
}

packages=(libogg libvorbis libsoundio lodepng glfw3 googletest)
music_packages=(libffi pcre2 glib2.0 fluidsynth)
if [ "${CGV_WIN64_MUSIC:-0}" = 1 ]; then packages+=("${music_packages[@]}"); fi
source_versions "${packages[@]}"

build libogg recipe_libogg
build libvorbis recipe_libvorbis libogg
build libsoundio recipe_libsoundio
build lodepng recipe_lodepng
build glfw3 recipe_glfw3
build googletest recipe_googletest
# FluidSynth and GLib under it, only with CGV_WIN64_MUSIC=1; without them MIDI music is
# silent. FluidSynth asks GLib for glib-2.0 and gthread-2.0 alone, but GLib's build makes
# GObject and GIO too (it has no switch for them): about three minutes on two cores, three
# times what the rest takes. An archive mirror that lists FluidSynth's source package but serves
# neither of its tarballs (404) stops the music build there, and it says so.
if [ "${CGV_WIN64_MUSIC:-0}" = 1 ]; then
  build libffi recipe_libffi
  build pcre2 recipe_pcre2
  build_intl
  build glib2.0 recipe_glib2_0 libffi pcre2 intl
  build fluidsynth recipe_fluidsynth glib2.0
fi

if [ $check_only -eq 1 ]; then exit $missing; fi
build_planned || exit $?
printf '%s\n' "${prefixes[@]}" > "$cache/prefixes"
rm -rf "$cache/work"
