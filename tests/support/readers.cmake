# The readers the tests check the plug-in's output with. Lists of sources, as core/sources.cmake
# lists the core, so that each suite compiles them with its own compiler and flags (sanitizers,
# fuzzing coverage, the cross build). Include this file, add a list to a target; the headers are
# included as "tests/support/...", from the repository root.
#   TEST_JSON_CHECK_SOURCES  the strict reader of one report record (JsonLine), of our own
#   TEST_JSON_LINES_SOURCES  records read by Python's json module, for the native suite only: the
#                            target defines PYTHON_EXECUTABLE and JSON_LINES_SCRIPT (the script
#                            TEST_JSON_LINES_SCRIPT) and adds TEST_JSON_CHECK_SOURCES too
#   TEST_LOG_READER_SOURCES  the scan log read back: its banners, lines, messages, broken lines
set(TEST_JSON_CHECK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_check.cpp)
set(TEST_JSON_LINES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_lines.cpp)
set(TEST_JSON_LINES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/read_json_lines.py)
set(TEST_LOG_READER_SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_reader.cpp)
