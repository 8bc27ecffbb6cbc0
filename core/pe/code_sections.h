// The sections beyond the first that a hook search looks at, and the line that names each in the
// log. A section is code when it is mapped executable (IMAGE_SCN_MEM_EXECUTE): that flag, with
// the write flag, is all the loader's page protection is made of; IMAGE_SCN_CNT_CODE only says
// what the linker put there. An executable section that is also writable is where code that
// rewrites itself lives (packers, trampolines), so it is named, not compared. Pure functions of
// their arguments: any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/finding.h"
#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"

constexpr uint32_t kSectionExecute = 0x20000000; // IMAGE_SCN_MEM_EXECUTE
constexpr uint32_t kSectionWrite = 0x80000000;   // IMAGE_SCN_MEM_WRITE

enum class CodeSectionKind {
  NotCode,            // not executable, or its header cannot be read: no line
  Compared,           // plan holds the stretch to compare
  ExecutableWritable, // one line, not compared
  NotPlanned,         // planStatus says why it is not compared; one line
};

struct CodeSection {
  CodeSectionKind kind = CodeSectionKind::NotCode;
  char name[9] = {};    // the header's 8 name bytes, NUL-terminated
  uint64_t address = 0; // base + VirtualAddress (AddressPlus)
  PlanStatus planStatus = PlanStatus::Ok;
  ScanPlan plan; // set when kind is Compared (PlanSectionStretch's rules)
};
FINDING_KIND_OF(CodeSection, Section);

// What the hook search does with section `index` (1 to headers.sectionCount - 1; the first
// section is planned by PlanStretch) of the module loaded at base, whose file gave headers.
CodeSection PlanCodeSection(ByteView file, const PeHeaders& headers, uint32_t index, uint64_t base);

// The section's line, into out (capacity counts the NUL), cut to fit; returns its length, 0 (and
// the empty text) for NotCode. Name bytes below 0x20 and from 0x7F on show as '?'
// (CopySectionName).
//   Compared:           "[section .itext] [0x00401000] 4096 bytes"   (plan.fileLength: the bytes
//                                                                    the file holds to compare)
//   ExecutableWritable: "[section .text2] [0x00405000] executable and writable, not compared"
//   NotPlanned:         "[section .text2] [0x00405000] IAT larger than the section, not compared"
size_t FormatCodeSectionLine(char* out, size_t capacity, const CodeSection& section);
