# Reflection tables (see tools/kivgen/kivgen.cpp).
#
# kiv_tables(<list> TARGETS <target>...)
#   <list> is a .kivlist relative to the top of the tree. The generated tables are checked
#   in beside their sources; before <target>s build, the generator (built first, from
#   tools/kivgen) regenerates them into <build>/kiv/ and compares them with the tree. A
#   difference fails the build and names the stale files; `cmake --build <build dir>
#   --target refresh` (or tools/kivgen/refresh.sh) rewrites them, and the resource-set
#   header they read, in place.

function(kiv_generator)
  if(NOT TARGET kivgen)
    add_executable(kivgen ${CMAKE_SOURCE_DIR}/tools/kivgen/kivgen.cpp)
    target_compile_options(kivgen PRIVATE ${CGV_SANITIZE_PROGRAMS})
    set_target_properties(kivgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
    add_custom_target(kiv-refresh)
    # The one refresh command: every generator of checked-in files, in order (the resource
    # sets before the reflection tables that read them; see tools/CMakeLists.txt).
    add_custom_target(refresh)
    add_dependencies(refresh kiv-refresh)
  endif()
endfunction()

function(kiv_tables list)
  # A cross build cannot run the generator; the native build checks the same tables.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  cmake_parse_arguments(KIV "" "" "TARGETS" ${ARGN})
  kiv_generator()
  set(listFile ${CMAKE_SOURCE_DIR}/${list})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${listFile})

  # What the list reads and writes, so the check runs again whenever one of them changes.
  set(inputs ${listFile})
  set(outputs "")
  file(STRINGS ${listFile} lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(GET words 0 key)
    list(LENGTH words n)
    if(key STREQUAL "module" AND n GREATER 1)
      list(GET words 1 stem)
      list(APPEND outputs ${CMAKE_SOURCE_DIR}/${stem}.kiv)
      if(n GREATER 2)
        list(SUBLIST words 2 -1 files)
        foreach(f IN LISTS files)
          list(APPEND inputs ${CMAKE_SOURCE_DIR}/${f})
        endforeach()
      else()
        foreach(ext .h .cpp)
          if(EXISTS ${CMAKE_SOURCE_DIR}/${stem}${ext})
            list(APPEND inputs ${CMAKE_SOURCE_DIR}/${stem}${ext})
          endif()
        endforeach()
      endif()
    elseif((key STREQUAL "ids" OR key STREQUAL "registry") AND n EQUAL 2)
      list(GET words 1 path)
      list(APPEND outputs ${CMAKE_SOURCE_DIR}/${path})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${inputs})

  string(MAKE_C_IDENTIFIER "${list}" name)
  set(stamp ${CMAKE_BINARY_DIR}/kiv/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND kivgen --root ${CMAKE_SOURCE_DIR} --check --out ${CMAKE_BINARY_DIR}/kiv --stamp ${stamp} ${list}
    DEPENDS kivgen ${inputs} ${outputs}
    COMMENT "Checking the reflection tables of ${list}"
    VERBATIM)
  add_custom_target(kiv-check-${name} ALL DEPENDS ${stamp})
  foreach(target IN LISTS KIV_TARGETS)
    add_dependencies(${target} kiv-check-${name})
  endforeach()

  add_custom_target(kiv-refresh-${name}
    COMMAND kivgen --root ${CMAKE_SOURCE_DIR} --write ${list}
    DEPENDS kivgen
    COMMENT "Regenerating the reflection tables of ${list}"
    VERBATIM)
  add_dependencies(kiv-refresh kiv-refresh-${name})
endfunction()
