// The hook search of one module: its first section (copied by the caller), every further code
// section, the Hook and Zero lines that explain what changed, its import slots and its export
// entries, in this order in the log. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "core/byte_view.h"
#include "core/compare_outcome.h"
#include "core/pe_headers.h"
#include "scan/stretch_copy.h"

class ScanSession;

struct SearchedFile {
  uint32_t pid;
  uint32_t base;
  const char* path; // the file that was read, as the module line shows it
  ByteView file;    // relocated to base
  const PeHeaders* headers;
  uint32_t headerChanges; // Header lines already written for the module
};

// The outcome the lines that end the comparison are written from (not written here).
CompareOutcome SearchModule(const SearchedFile& module, const StretchCopy& first, ScanSession& session);
