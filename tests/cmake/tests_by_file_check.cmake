# The per-file test lists of cmake/TestsByFile.cmake against programs that list their tests
# whole, fail once, fail every time, list no test or leave a torn list: a failed listing is
# asked for again, then stops ctest with the program's output, and the entries' file is only
# ever written from a whole list (a failed one never stands in for it until the program is
# rebuilt).
#   cmake -DCGV_SOURCE_DIR=<top of the tree> -DWORK=<scratch directory> -P tests/cmake/tests_by_file_check.cmake
cmake_minimum_required(VERSION 3.25)
include(${CGV_SOURCE_DIR}/cmake/TestsByFile.cmake)

# One listing, in a cmake of its own (a failed one stops it, as it stops ctest).
if(DEFINED LIST_ONLY)
  cgv_tests_by_file_list(NAME prog PROGRAM "${WORK}/prog.sh" EMULATOR sh WORKING_DIRECTORY "${WORK}"
                         OUT "${WORK}/prog_tests.cmake" TIMEOUT 60 COST 0 LABELS check)
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# The program's list: two files, the first with two tests of a suite, the second with one.
file(WRITE "${WORK}/listing.json" [==[{
  "tests": 3,
  "name": "AllTests",
  "testsuites": [
    {"name": "First", "tests": 2, "testsuite": [
      {"name": "One", "file": "/src/tests/a/first_test.cpp", "line": 1},
      {"name": "Two", "file": "/src/tests/a/first_test.cpp", "line": 9}]},
    {"name": "Second", "tests": 1, "testsuite": [
      {"name": "Three", "file": "/src/tests/a/second_test.cpp", "line": 1}]}
  ]
}
]==])
# A test program's stand-in: what it does is the file "mode"'s word; "calls" counts its starts.
file(WRITE "${WORK}/prog.sh" [==[
out=${2#--gtest_output=json:}
calls=$(cat calls 2>/dev/null || echo 0)
calls=$((calls + 1))
echo $calls > calls
case $(cat mode) in
  whole) cat listing.json > "$out" ;;
  once) if [ $calls -eq 1 ]; then echo "the library cache is missing" >&2; exit 3; fi; cat listing.json > "$out" ;;
  fails) echo "the library cache is missing" >&2; exit 3 ;;
  none) echo '{"tests": 0, "name": "AllTests", "testsuites": []}' > "$out" ;;
  torn) head -c 60 listing.json > "$out" ;;
esac
]==])

set(nothing "")
# check(<message> <condition...>): the message as an error unless the condition holds.
function(check what)
  if(NOT (${ARGN}))
    message(SEND_ERROR "${what}")
  endif()
endfunction()

# A listing of the program in the mode: its status, output, starts and entries' file.
function(list_in mode)
  file(WRITE "${WORK}/mode" "${mode}")
  file(REMOVE "${WORK}/calls")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCGV_SOURCE_DIR=${CGV_SOURCE_DIR} -DWORK=${WORK} -DLIST_ONLY=1
                          -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(READ "${WORK}/calls" calls)
  string(STRIP "${calls}" calls)
  set(entries "")
  if(EXISTS "${WORK}/prog_tests.cmake")
    file(READ "${WORK}/prog_tests.cmake" entries)
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(calls "${calls}" PARENT_SCOPE)
  set(entries "${entries}" PARENT_SCOPE)
endfunction()

# A whole list: an entry a file, asked for once.
list_in(whole)
check("a whole list fails: ${out}" rc EQUAL 0)
check("a whole list was asked for ${calls} times" calls EQUAL 1)
string(REGEX MATCHALL "add_test\\(" added "${entries}")
list(LENGTH added count)
check("a whole list of two files gives ${count} entries:\n${entries}" count EQUAL 2)
string(FIND "${entries}" "[==[prog_first_test]==]" first)
string(FIND "${entries}" "[==[--gtest_filter=Second.*]==]" second)
check("the entries miss a file:\n${entries}" first GREATER -1 AND second GREATER -1)
set(good "${entries}")

# Failed listings: the program asked three times, ctest stopped with its output, the list kept.
foreach(mode IN ITEMS fails none torn)
  list_in(${mode})
  check("a failed listing (${mode}) does not stop ctest" NOT rc EQUAL 0)
  check("a failed listing (${mode}) was asked for ${calls} times" calls EQUAL 3)
  string(FIND "${out}" "prog: its tests could not be listed" said)
  check("a failed listing (${mode}) does not say so: ${out}" said GREATER -1)
  check("a failed listing (${mode}) replaced the list:\n${entries}" entries STREQUAL good)
  if(mode STREQUAL "fails")
    string(FIND "${out}" "the library cache is missing" shown)
    check("the failed program's output is not shown: ${out}" shown GREATER -1)
  endif()
endforeach()

# Without a list, a failed listing writes none; one that fails once is asked again.
file(REMOVE "${WORK}/prog_tests.cmake")
list_in(fails)
check("a failed listing wrote a list:\n${entries}" entries STREQUAL nothing)
list_in(once)
check("a listing that failed once fails: ${out}" rc EQUAL 0)
check("a listing that failed once was asked for ${calls} times" calls EQUAL 2)
check("a listing that failed once gives another list:\n${entries}" entries STREQUAL good)

file(REMOVE_RECURSE "${WORK}")
