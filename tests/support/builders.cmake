# The builders of the tests' module files. A list of sources, as core/sources.cmake lists the
# core, so that each suite compiles them with its own compiler and flags (sanitizers, fuzzing
# coverage, the cross build). Include this file, add the list to a target; the headers are
# included as "tests/support/...", from the repository root.
#   TEST_PE_BUILDER_SOURCES  PE32 files and the loader's layout of them (PeBuilder), with export
#                            directories and import directories in them
set(TEST_PE_BUILDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/pe_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_builder.cpp)
