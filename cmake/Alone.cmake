# Every header and source file compiles on its own: the game library compiles eight files to
# a unit (and the test programs theirs), where a file that lacks an include of its own still
# compiles when a file before it in the unit made the include, and a header is only ever
# compiled after the includes of the file that includes it. So each header of the libraries,
# the game and the kits is compiled alone in a file that includes only it, and each file of
# the game library that the build compiles in a unit is compiled alone too (the framework's
# and the audio engine's files, the game's in CGV_UNITY_ALONE, the program's entry and the
# fuzz targets are compiled alone by the build itself), with the include directories and
# definitions of the target it belongs to, checked for errors only (-fsyntax-only).
#
# The target cgv-alone is part of a sanitized build's default target (CGV_ALONE_CHECK, on
# there unless turned off) and can be built by name in any native build: the test command
# turns it off in its sanitized build and builds it by name beside its tests. Each check is a command of
# its own whose stamp depends on the file and on every header it read (the compiler's
# dependency file), so a build runs again only the checks of what changed; the compiler cache
# (ccache, through the builds' launcher) keeps their results for other build directories and
# clones.
#
# The test files themselves (tests/*/*.cpp, Vorn/tests, tarnwell_audio/tests) are left out:
# each parses the testing library's headers, and all of them together would cost more than
# the rest of the check several times over.

option(CGV_ALONE_CHECK "compile every header and source file on its own in the default build" ${CGV_SANITIZE})

function(cgv_alone_checks)
  if(CMAKE_CROSSCOMPILING OR NOT TARGET cargovane_core OR NOT TARGET Vorn OR NOT TARGET tarnwell_audio)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/alone)
  set(root ${CMAKE_SOURCE_DIR})
  # The files, each with the target whose include directories and definitions it takes.
  file(GLOB_RECURSE vorn CONFIGURE_DEPENDS ${root}/Vorn/src/*.h)
  file(GLOB_RECURSE audio CONFIGURE_DEPENDS ${root}/tarnwell_audio/src/*.h)
  file(GLOB_RECURSE game CONFIGURE_DEPENDS ${root}/src/*.h)
  # The game library's files that the build compiles in a unit.
  get_target_property(unity cargovane_core UNITY_BUILD)
  if(unity)
    get_target_property(sources cargovane_core SOURCES)
    foreach(file IN LISTS sources)
      get_source_file_property(alone ${file} TARGET_DIRECTORY cargovane_core SKIP_UNITY_BUILD_INCLUSION)
      if(file MATCHES "\\.cpp$" AND NOT alone)
        list(APPEND game ${file})
      endif()
    endforeach()
  endif()
  file(GLOB_RECURSE kits CONFIGURE_DEPENDS ${root}/testkit/*.h ${root}/tests/*.h ${root}/Vorn/tests/*.h
       ${root}/tarnwell_audio/tests/*.h ${root}/fuzz/*.h)
  # The kits take the flags of the test program that needs the most of them (the data tree,
  # the source tree, the testing library).
  set(kitTarget cgv_playgl)
  if(NOT TARGET ${kitTarget})
    set(kits "")
  endif()
  # The compiler's own include directories stay out of the command line, as the build leaves
  # them out (named again with -I they would come before the system's own order).
  set(implicit "")
  foreach(d IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" d "${d}")
    list(APPEND implicit "${d}")
  endforeach()
  list(JOIN implicit "|" implicit)
  # Four hundred commands: the system's own env and touch start in a fraction of the time
  # cmake -E takes.
  if(CMAKE_HOST_UNIX)
    set(env env)
    set(touch touch)
  else()
    set(env ${CMAKE_COMMAND} -E env)
    set(touch ${CMAKE_COMMAND} -E touch)
  endif()
  # Through the compiler cache in its depend mode: a first check runs the compiler alone (not
  # the preprocessor as well) and is known again by the headers its dependency file names.
  set(launch "")
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set(launch ${env} CCACHE_DEPEND=true ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  # The headers that a file of the game's units begins with: this check compiles that file on
  # its own with the very flags it gives the header, so the header has compiled on its own
  # there already, and cmake/alone-covered.sh makes the header's stamp without a compile of
  # its own as long as the file still begins with it (asked again whenever the file changes).
  # (The files the build itself compiles on its own take the build's flags, which define more.)
  set(covered "")
  if(CMAKE_HOST_UNIX AND unity)
    set(candidates "")
    foreach(file IN LISTS game)
      if(file MATCHES "\\.cpp$")
        list(APPEND candidates ${file})
      endif()
    endforeach()
    # Each file's first line past comments and blank lines, when it includes a header: the
    # header, a tab, the file.
    execute_process(
      COMMAND awk "FNR == 1 { open = 0; done = 0 }
                   done { next }
                   {
                     line = $0
                     while (1) {
                       if (open) { i = index(line, \"*/\"); if (!i) next; line = substr(line, i + 2); open = 0 }
                       sub(/^[ \\t\\r\\f\\v]+/, \"\", line)
                       if (line == \"\" || substr(line, 1, 2) == \"//\") next
                       if (substr(line, 1, 2) == \"/*\") { line = substr(line, 3); open = 1; continue }
                       done = 1
                       if (match(line, /^#include \"[^\"]+\"/)) print substr(line, 11, RLENGTH - 11) \"\\t\" FILENAME
                       next
                     }
                   }" ${candidates}
      OUTPUT_VARIABLE firsts RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      string(REPLACE "\n" ";" firsts "${firsts}")
      foreach(entry IN LISTS firsts)
        if(entry MATCHES "^([^\t]+)\t(.+)$")
          string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
          if(NOT DEFINED cover_${key})
            set(cover_${key} ${CMAKE_MATCH_2})
            list(APPEND covered ${CMAKE_MATCH_1})
          endif()
        endif()
      endforeach()
    endif()
  endif()

  set(stamps "")
  foreach(group vorn audio game kits)
    if(group STREQUAL "vorn")
      set(target Vorn)
    elseif(group STREQUAL "audio")
      set(target tarnwell_audio)
    elseif(group STREQUAL "game")
      set(target cargovane_core)
    else()
      set(target ${kitTarget})
    endif()
    set(includes "$<REMOVE_DUPLICATES:$<FILTER:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,EXCLUDE,^(${implicit})$>>")
    set(defines "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    foreach(file IN LISTS ${group})
      file(RELATIVE_PATH rel ${root} ${file})
      set(stamp ${dir}/${rel}.ok)
      if(rel MATCHES "\\.h$")
        # A header is compiled in a file that includes only it.
        set(source ${dir}/${rel}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${rel}\"\n")
      else()
        set(source ${file})
      endif()
      set(cover "")
      set(comment "Compiling ${rel} on its own")
      if(group STREQUAL "game" AND rel IN_LIST covered)
        string(MAKE_C_IDENTIFIER "${rel}" key)
        set(cover ${CGV_SH} ${root}/cmake/alone-covered.sh ${cover_${key}} ${rel} ${stamp})
        file(RELATIVE_PATH by ${root} ${cover_${key}})
        set(comment "Compiling ${rel} on its own (or as the first include of ${by})")
      endif()
      add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${cover} ${launch} ${CMAKE_CXX_COMPILER} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION}
                "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>" "$<$<BOOL:${defines}>:-D$<JOIN:${defines},;-D>>"
                -fsyntax-only -MD -MF ${stamp}.d -MT ${stamp} ${source}
        COMMAND ${touch} ${stamp}
        DEPENDS ${source} ${cover_${key}}
        DEPFILE ${stamp}.d
        COMMENT "${comment}"
        VERBATIM COMMAND_EXPAND_LISTS)
      unset(key)
      list(APPEND stamps ${stamp})
    endforeach()
  endforeach()
  if(CGV_ALONE_CHECK)
    add_custom_target(cgv-alone ALL DEPENDS ${stamps})
  else()
    add_custom_target(cgv-alone DEPENDS ${stamps})
  endif()
endfunction()
