# The recording walk host and finding sink that the native tests and the fuzz targets share.
# Include this file, add the list to a target that has the core; the headers are included as
# "tests/support/...", from the repository root.
set(RECORDING_SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_host.cpp ${CMAKE_CURRENT_LIST_DIR}/recording_sink.cpp)
