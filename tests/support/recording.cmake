# The recording walk host and finding sink that the native tests and the fuzz targets share.
# Include this file, then add ${RECORDING_SOURCES} to a target that has the core and
# ${RECORDING_INCLUDE_DIR} to its include directories, beside ${CORE_INCLUDE_DIR}.
set(RECORDING_SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_host.cpp ${CMAKE_CURRENT_LIST_DIR}/recording_sink.cpp)
set(RECORDING_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR})
