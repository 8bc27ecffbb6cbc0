# Runs a GoogleTest program under the emulator with a filter, and fails unless it passes and ran
# exactly the number of tests the run expects: a renamed test must not leave a run that passes
# with nothing run.
#
#   cmake -DEMULATOR=... -DPROGRAM=... -DFILTER=... -DEXPECTED=N -P filtered_run.cmake
foreach(name EMULATOR PROGRAM FILTER EXPECTED)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "filtered_run.cmake needs -D${name}=...")
  endif()
endforeach()
if(NOT EXPECTED GREATER 0)
  message(FATAL_ERROR "a run expects at least one test")
endif()

execute_process(COMMAND ${EMULATOR} ${PROGRAM} --gtest_filter=${FILTER}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the run ended with ${result}")
endif()
if(NOT output MATCHES "\\[==========\\] ([0-9]+) tests? from [^\n]* ran")
  message(FATAL_ERROR "the run does not say how many tests ran")
endif()
if(NOT CMAKE_MATCH_1 EQUAL EXPECTED)
  message(FATAL_ERROR "${CMAKE_MATCH_1} tests ran for --gtest_filter=${FILTER}, ${EXPECTED} expected")
endif()
