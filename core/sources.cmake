# The byte-level core: every file of this folder's groups, and no Windows header in any of them, so
# the plug-in's cross build and the native sanitizer tests and fuzz targets compile the very same
# files. Include this file, then add ${CORE_SOURCES} to a target and ${CORE_INCLUDE_DIR} (the
# repository root, for #include "core/group/...") to its include directories.
file(GLOB_RECURSE CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
get_filename_component(CORE_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
