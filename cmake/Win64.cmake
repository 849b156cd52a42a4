# Toolchain of the Windows build: Debian's mingw-w64 compilers (posix thread model, for the
# standard thread library), the libraries that tools/win64/deps.sh cross-built (their
# directories in CGV_WIN64_PREFIXES), and wine64 to run test programs (tools/win64/wine-run.sh).
# Used by tools/dev.sh win64 and tools/dev.sh test.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CGV_WIN64_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CGV_WIN64_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the cross-built packages and the toolchain's own, never the machine's.
set(pc_dirs /usr/x86_64-w64-mingw32/lib/pkgconfig)
foreach(prefix IN LISTS CGV_WIN64_PREFIXES)
  list(PREPEND pc_dirs ${prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/win64/wine-run.sh)
