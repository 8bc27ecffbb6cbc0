// The hook search of one module: its first section (copied by the caller into buffers.copies[0]),
// every further code
// section, the Hook and Zero lines that explain what changed, its import slots and its export
// entries, in this order in the log. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/compare_outcome.h"
#include "core/pe_headers.h"
#include "scan/comparison_buffers.h"

class ScanSession;

struct SearchedFile {
  uint32_t pid;
  uint32_t base;
  const char* path; // the file that was read, as the module line shows it
  ByteView file;    // relocated to base
  const PeHeaders* headers;
  uint32_t headerChanges; // Header lines already written for the module
};

// The outcome the lines that end the comparison are written from (not written here). What the
// search allocates is kept in buffers, which the caller owns.
CompareOutcome SearchModule(const SearchedFile& module, ScanSession& session, ComparisonBuffers& buffers);
