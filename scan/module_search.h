// The hook search of one module: its first section (copied by the caller), every further code
// section, the Hook and Zero lines that explain what changed, its import slots and its export
// entries, in this order in the log. What it reads of the debuggee comes from the module's copy,
// taken in one trip before it starts. Runs on the caller's thread.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/pe_headers.h"
#include "core/walks/compare_outcome.h"
#include "scan/comparison_buffers.h"

class ScanSession;

struct SearchedFile {
  uint32_t pid;
  uint64_t base;
  const char* path; // the file that was read, as the module line shows it
  ByteView file;    // relocated to base
  const PeHeaders* headers;
  uint32_t headerChanges; // Header lines already written for the module
  bool restorable;        // the file is the loaded image: a restore may write back what it holds
};

// Plans into copy what the hook search of the module loaded at base (whose file and its headers
// are given, before any relocation) reads of the debuggee besides its first section: the stretch
// of each further code section, its import address table and its export address table.
void PlanSearchCopies(ByteView file, const PeHeaders& headers, uint64_t base, ModuleCopy& copy);

// The outcome the lines that end the comparison are written from (not written here). first is the
// first section's copy; what the search allocates is kept in buffers, which the caller owns, and
// so are its findings (buffers.held), for the caller to release or drop.
CompareOutcome SearchModule(const SearchedFile& module, const StretchCopy& first, ScanSession& session,
                            ComparisonBuffers& buffers);
