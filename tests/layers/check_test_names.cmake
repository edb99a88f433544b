# Fails when a test's name would make a line of ctest's output 120 characters
# or longer: ctest pads every line to the longest name, so one long name
# widens them all. A line is the name and 38 characters, and the counters
# ("624/624", "#624") twice the digits of the test count: with 624 tests a
# name may have 75 characters, from 1000 tests on 73.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P tests/layers/check_test_names.cmake
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${out}")
list(LENGTH lines count)
string(LENGTH "${count}" digits)
math(EXPR limit "119 - 38 - 2 * ${digits}")
set(long "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${line}")
  string(LENGTH "${name}" n)
  if(n GREATER limit)
    string(APPEND long "\n  ${name} (${n})")
  endif()
endforeach()
if(long)
  message(FATAL_ERROR "test names longer than ${limit} characters:${long}")
endif()
message(STATUS "${count} test names of at most ${limit} characters")
