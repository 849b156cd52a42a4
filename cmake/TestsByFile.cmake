# A test program run as one ctest entry per test file: each entry runs the program with a
# filter that selects the tests of one of its files, so that every file's tests run in a
# process of their own and no entry lasts as long as the whole program.
#
#   cgv_tests_by_file(<target> LABELS <labels...> TIMEOUT <s> COST <n>
#                     [SERIAL <gtest patterns...>] [ENVIRONMENT <VAR=value...>]
#                     [FIXTURES_REQUIRED <fixtures...>] [WORKING_DIRECTORY <dir>])
#   cgv_tests_by_file_add(<target> [ENVIRONMENT ...] [FIXTURES_REQUIRED ...])
#
# The entries are named <target>_<file name without extension> and are found when ctest
# starts (as gtest_discover_tests does in PRE_TEST mode): the program lists its tests with
# the file of each (--gtest_list_tests with JSON output) and the list is kept until the
# program changes. A test suite whose tests all lie in one file is selected as "Suite.*",
# the tests of a suite spread over files one by one. An entry holding a test that matches one
# of the SERIAL patterns runs alone. A program that cannot list its tests (three times) stops
# ctest with its output; its list is never replaced by anything but a whole list.
# The Windows build's programs are listed and run through the build's emulator (wine).

# (Read by ctest too, which starts with the oldest policies.)
cmake_policy(VERSION 3.25)

function(cgv_tests_by_file target)
  cmake_parse_arguments(A "" "TIMEOUT;COST;WORKING_DIRECTORY"
                        "LABELS;SERIAL;ENVIRONMENT;FIXTURES_REQUIRED" ${ARGN})
  if(NOT A_WORKING_DIRECTORY)
    set(A_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  foreach(v IN ITEMS TIMEOUT COST WORKING_DIRECTORY LABELS SERIAL ENVIRONMENT FIXTURES_REQUIRED)
    set_property(TARGET ${target} PROPERTY CGV_TESTS_${v} "${A_${v}}")
  endforeach()
  # Written at the end of the directory, after what the directory adds (cgv_tests_by_file_add);
  # a deferred call's arguments are read when it runs, so the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL cgv_tests_by_file_write [[${target}]])")
endfunction()

# More properties of every entry of the program: ENVIRONMENT, FIXTURES_REQUIRED (lists).
function(cgv_tests_by_file_add target)
  cmake_parse_arguments(A "" "" "ENVIRONMENT;FIXTURES_REQUIRED" ${ARGN})
  foreach(v IN ITEMS ENVIRONMENT FIXTURES_REQUIRED)
    if(A_${v})
      set_property(TARGET ${target} APPEND PROPERTY CGV_TESTS_${v} "${A_${v}}")
    endif()
  endforeach()
endfunction()

function(cgv_tests_by_file_write target)
  foreach(v IN ITEMS TIMEOUT COST WORKING_DIRECTORY LABELS SERIAL ENVIRONMENT FIXTURES_REQUIRED)
    get_property(A_${v} TARGET ${target} PROPERTY CGV_TESTS_${v})
  endforeach()
  set(emulator "")
  get_property(has_emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR SET)
  if(has_emulator)
    get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_files)
  # Each list goes through as one bracket argument; ";" separates its items again.
  set(content "")
  foreach(v IN ITEMS LABELS SERIAL ENVIRONMENT FIXTURES_REQUIRED)
    string(APPEND content "set(cgv_${v} [==[${A_${v}}]==])\n")
  endforeach()
  string(APPEND content
    "set(cgv_program [==[$<TARGET_FILE:${target}>]==])\n"
    "if(EXISTS \"\${cgv_program}\")\n"
    "  if(NOT EXISTS [==[${base}_tests.cmake]==] OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${cgv_program}\" OR\n"
    "     NOT [==[${base}_tests.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include([==[${CMAKE_SOURCE_DIR}/cmake/TestsByFile.cmake]==])\n"
    "    cgv_tests_by_file_list(NAME [==[${target}]==] PROGRAM \"\${cgv_program}\"\n"
    "      EMULATOR [==[${emulator}]==] WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==]\n"
    "      OUT [==[${base}_tests.cmake]==] TIMEOUT [==[${A_TIMEOUT}]==] COST [==[${A_COST}]==]\n"
    "      LABELS \"\${cgv_LABELS}\" SERIAL \"\${cgv_SERIAL}\" ENVIRONMENT \"\${cgv_ENVIRONMENT}\"\n"
    "      FIXTURES_REQUIRED \"\${cgv_FIXTURES_REQUIRED}\")\n"
    "  endif()\n"
    "  include([==[${base}_tests.cmake]==])\n"
    "else()\n"
    "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# ---------------------------------------------------------------- run by ctest

# A gtest pattern ("Suite.*", "*.Name?") as a regular expression of the whole name.
function(cgv_tests_by_file_regex pattern out)
  string(REGEX REPLACE "([][.+^$()|\\\\])" "\\\\\\1" re "${pattern}")
  string(REPLACE "*" ".*" re "${re}")
  string(REPLACE "?" "." re "${re}")
  set(${out} "^${re}$" PARENT_SCOPE)
endfunction()

# One property as ctest file text: the values in one bracket argument (a list stays a list).
function(cgv_tests_by_file_property name value out)
  set(${out} "${${out}} ${name} [==[${value}]==]" PARENT_SCOPE)
endfunction()

function(cgv_tests_by_file_list)
  cmake_parse_arguments(A "" "NAME;PROGRAM;WORKING_DIRECTORY;OUT;TIMEOUT;COST"
                        "EMULATOR;LABELS;SERIAL;ENVIRONMENT;FIXTURES_REQUIRED" ${ARGN})
  set(common "")
  cgv_tests_by_file_property(WORKING_DIRECTORY "${A_WORKING_DIRECTORY}" common)
  cgv_tests_by_file_property(LABELS "${A_LABELS}" common)
  cgv_tests_by_file_property(TIMEOUT "${A_TIMEOUT}" common)
  if(A_ENVIRONMENT)
    cgv_tests_by_file_property(ENVIRONMENT "${A_ENVIRONMENT}" common)
  endif()
  if(A_FIXTURES_REQUIRED)
    cgv_tests_by_file_property(FIXTURES_REQUIRED "${A_FIXTURES_REQUIRED}" common)
  endif()
  set(command "")
  foreach(word IN LISTS A_EMULATOR ITEMS "${A_PROGRAM}")
    string(APPEND command " [==[${word}]==]")
  endforeach()

  # The list, written by the program next to the entries' file (under wine a relative name
  # is the plainest path). A listing that fails (the program did not start, ended with an
  # error, wrote no whole list or listed no test) is asked for again, twice; then ctest stops
  # with the program's output. The entries' file is written only from a whole list: a failed
  # listing never stands in for it, and the next run asks again.
  get_filename_component(dir "${A_OUT}" DIRECTORY)
  get_filename_component(json "${A_OUT}" NAME_WE)
  set(json "${json}.json")
  foreach(attempt RANGE 1 3)
    file(REMOVE "${dir}/${json}")
    execute_process(COMMAND ${A_EMULATOR} "${A_PROGRAM}" --gtest_list_tests "--gtest_output=json:${json}"
                    WORKING_DIRECTORY "${dir}" TIMEOUT 120 RESULT_VARIABLE rc OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
    set(doc "")
    set(tests 0)
    if(rc STREQUAL "0" AND EXISTS "${dir}/${json}")
      file(READ "${dir}/${json}" doc)
      string(JSON tests ERROR_VARIABLE error GET "${doc}" tests)
      string(JSON suites ERROR_VARIABLE error LENGTH "${doc}" testsuites)
      if(error OR NOT tests GREATER 0)
        set(doc "")
      endif()
    endif()
    if(NOT doc STREQUAL "")
      break()
    endif()
    message(WARNING "${A_NAME}: listing its tests failed (attempt ${attempt} of 3, status ${rc}, "
                    "${tests} tests listed): ${output}")
  endforeach()
  if(doc STREQUAL "")
    message(FATAL_ERROR "${A_NAME}: its tests could not be listed (${A_PROGRAM}); its entries stay unlisted "
                        "until a listing succeeds")
  endif()

  set(serial_res "")
  foreach(pattern IN LISTS A_SERIAL)
    cgv_tests_by_file_regex("${pattern}" re)
    list(APPEND serial_res "${re}")
  endforeach()
  # Every test by file: the files in the order the program lists them, each with its tests'
  # suites; and the files each suite has tests in.
  set(stems "")
  set(all_suites "")
  if(suites GREATER 0)
    math(EXPR last "${suites} - 1")
    foreach(i RANGE ${last})
      string(JSON suite_doc GET "${doc}" testsuites ${i})
      string(JSON suite GET "${suite_doc}" name)
      string(JSON count LENGTH "${suite_doc}" testsuite)
      if(count EQUAL 0)
        continue()
      endif()
      list(APPEND all_suites "${suite}")
      math(EXPR last_test "${count} - 1")
      foreach(j RANGE ${last_test})
        string(JSON test GET "${suite_doc}" testsuite ${j} name)
        string(JSON file GET "${suite_doc}" testsuite ${j} file)
        get_filename_component(stem "${file}" NAME_WE)
        string(MAKE_C_IDENTIFIER "${stem}" key)
        if(NOT stem IN_LIST stems)
          list(APPEND stems "${stem}")
        endif()
        string(MAKE_C_IDENTIFIER "${suite}" suite_key)
        list(APPEND files_of_${suite_key} "${key}")
        list(REMOVE_DUPLICATES files_of_${suite_key})
        list(APPEND suites_of_${key} "${suite}")
        list(REMOVE_DUPLICATES suites_of_${key})
        list(APPEND tests_of_${key} "${suite}.${test}")
        list(APPEND count_of_${key} x)
        foreach(re IN LISTS serial_res)
          if("${suite}.${test}" MATCHES "${re}")
            set(serial_${key} TRUE)
          endif()
        endforeach()
      endforeach()
    endforeach()
  endif()

  set(text "")
  foreach(stem IN LISTS stems)
    string(MAKE_C_IDENTIFIER "${stem}" key)
    set(patterns "")
    foreach(suite IN LISTS suites_of_${key})
      string(MAKE_C_IDENTIFIER "${suite}" suite_key)
      list(LENGTH files_of_${suite_key} spread)
      if(spread EQUAL 1)
        list(APPEND patterns "${suite}.*")
      else()
        foreach(test IN LISTS tests_of_${key})
          string(FIND "${test}" "${suite}." at)
          if(at EQUAL 0)
            list(APPEND patterns "${test}")
          endif()
        endforeach()
      endif()
    endforeach()
    list(JOIN patterns ":" filter)
    # The longer files first: a file's count of tests stands for its length.
    list(LENGTH count_of_${key} tests)
    math(EXPR cost "${A_COST} + ${tests}")
    set(name "${A_NAME}_${stem}")
    string(APPEND text "add_test([==[${name}]==]${command} [==[--gtest_brief=1]==] [==[--gtest_filter=${filter}]==])\n"
                       "set_tests_properties([==[${name}]==] PROPERTIES${common} COST ${cost}")
    if(serial_${key})
      string(APPEND text " RUN_SERIAL TRUE")
    endif()
    string(APPEND text ")\n")
  endforeach()
  file(WRITE "${A_OUT}" "${text}")
endfunction()
