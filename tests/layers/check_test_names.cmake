# Fails when a test's name would make a line of ctest's output 120 characters
# or longer: ctest pads every line to the longest name, so one long name
# widens them all. A line is the name, 38 characters, and the two counters
# ("624/624", "#624"); a name of at most 75 characters keeps the line under
# 120 while the counters have three digits (at four, two characters fewer).
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build> -P tests/layers/check_test_names.cmake
set(limit 75)
execute_process(COMMAND ${CTEST} --test-dir ${BUILD_DIR} -N OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ctest -N failed")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" lines "${out}")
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
