# The scanner's byte-level core: no Windows header in it, so the plug-in's cross build and the
# native sanitizer tests compile the very same files. Include this file, then add
# ${SCAN_CORE_SOURCES} to a target and ${SCAN_CORE_INCLUDE_DIR} (the repository root, for
# #include "scan/...") to its include directories.
set(SCAN_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/byte_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pe_headers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compare_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_sections.cpp
    ${CMAKE_CURRENT_LIST_DIR}/line_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dump_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hook_walk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compare_outcome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/xor_walk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relocations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_directory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/status_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/image_bytes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/changed_bytes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/instruction_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hook_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hook_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hook_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_resolution.cpp
    ${CMAKE_CURRENT_LIST_DIR}/import_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table_lines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restore_plan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restore_text.cpp
)
get_filename_component(SCAN_CORE_INCLUDE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
