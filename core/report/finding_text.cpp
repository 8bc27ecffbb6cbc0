#include "core/report/finding_text.h"

#include "core/pe/code_sections.h"
#include "core/hooks/hook_text.h"
#include "core/pe/image_bytes.h"
#include "core/base/line_text.h"
#include "core/memory/memory_text.h"
#include "core/restore/restore_text.h"
#include "core/tables/table_lines.h"
#include "core/base/walk_host.h"

namespace {

static_assert(kHookLineSize <= kFindingLineCapacity && kTableLineCapacity <= kFindingLineCapacity &&
                  kRestoreLineSize <= kFindingLineCapacity && kMemoryLineCapacity <= kFindingLineCapacity,
              "a finding's line is never cut");

// The host's texts, read at most to the end of their fields; none without an instruction.
struct Texts {
  explicit Texts(const InstructionText* text)
      : resultLength(text ? static_cast<int>(sizeof text->result) : 0), result(text ? text->result : ""),
        commentLength(text ? static_cast<int>(sizeof text->comment) : 0), comment(text ? text->comment : "") {}
  int resultLength;
  const char* result;
  int commentLength;
  const char* comment;
};

void FormatDiffLine(char* out, size_t capacity, const DiffFinding& diff) {
  const Texts texts(diff.instruction);
  FormatCut(out, capacity, "Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %.*s   %.*s", diff.address,
            static_cast<unsigned>(diff.memory), diff.fileOffset, static_cast<unsigned>(diff.file),
            texts.resultLength, texts.result, texts.commentLength, texts.comment);
}

void FormatXorLine(char* out, size_t capacity, const XorFinding& xorLine) {
  const Texts texts(xorLine.instruction);
  FormatCut(out, capacity, "Xor - [0x%X] %.*s   %.*s", xorLine.address, texts.resultLength, texts.result,
            texts.commentLength, texts.comment);
}

void FormatHeaderLine(char* out, size_t capacity, const HeaderFinding& header) {
  char module[kMaxImageText];
  CopyPrintable(module, sizeof module, header.module);
  switch (header.change) {
  case HeaderChange::Erased:
    FormatCut(out, capacity, "Header - [0x%08X] %s: headers erased in memory", header.address, module);
    break;
  case HeaderChange::EntryPoint:
    FormatCut(out, capacity, "Header - [0x%08X] %s: entry point 0x%08X in memory, 0x%08X in the file", header.address,
              module, header.memory, header.file);
    break;
  case HeaderChange::SectionFlags: {
    char section[9];
    CopySectionName(section, sizeof section, header.section);
    FormatCut(out, capacity, "Header - [0x%08X] %s: section %s flags 0x%08X in memory, 0x%08X in the file",
              header.address, module, section, header.memory, header.file);
    break;
  }
  case HeaderChange::MoreSectionFlags:
    FormatCut(out, capacity, "Header - %s: %u more sections with other flags in memory", module, header.file);
    break;
  }
}

void FormatRestoredLine(char* out, size_t capacity, const RestoredFinding& restored) {
  const RestoreWrite& write = *restored.write;
  FormatRestoreLine(out, capacity, write.target, write.address, write.length, BytesBefore(*restored.plan, write),
                    BytesAfter(*restored.plan, write), restored.written, restored.changed);
}

} // namespace

bool FormatFindingLine(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding,
                       uint32_t index) {
  if (finding.kind == FindingKind::Outcome) return FormatOutcomeLine(out, capacity, *finding.outcome, module, index);
  if (capacity > 0) out[0] = '\0';
  if (finding.kind == FindingKind::Zero && index == 1 && finding.zero->unlisted > 0) {
    FormatZeroUnlistedLine(out, capacity, finding.zero->unlisted);
    return true;
  }
  // Every other finding has one line.
  if (index > 0) return false;
  switch (finding.kind) {
  case FindingKind::Outcome: break; // above
  case FindingKind::Diff: FormatDiffLine(out, capacity, *finding.diff); break;
  case FindingKind::Hook: FormatHookLine(out, capacity, *finding.hook); break;
  case FindingKind::Zero: FormatZeroLine(out, capacity, finding.zero->address, finding.zero->count); break;
  case FindingKind::Section: FormatCodeSectionLine(out, capacity, *finding.section); break;
  case FindingKind::Iat: FormatIatLine(out, capacity, *finding.table); break;
  case FindingKind::Eat: FormatEatLine(out, capacity, *finding.table); break;
  case FindingKind::Xor: FormatXorLine(out, capacity, *finding.xorLine); break;
  case FindingKind::Header: FormatHeaderLine(out, capacity, *finding.header); break;
  case FindingKind::Restored: FormatRestoredLine(out, capacity, *finding.restored); break;
  case FindingKind::Restore: FormatRestoreDoneLine(out, capacity, *finding.restore); break;
  case FindingKind::Summary: FormatSummaryLine(out, capacity, *finding.summary); break;
  case FindingKind::Memory: FormatMemoryLine(out, capacity, *finding.memory); break;
  }
  return true;
}

bool ShownInLogWindow(const Finding& finding, uint32_t* address) {
  switch (finding.kind) {
  case FindingKind::Hook: *address = finding.hook->address; return true;
  case FindingKind::Zero: *address = finding.zero->address; return true;
  case FindingKind::Header:
    *address = finding.header->address;
    return finding.header->change != HeaderChange::MoreSectionFlags;
  case FindingKind::Iat:
  case FindingKind::Eat:
    if (!finding.table->hasEntry) return false;
    *address = finding.table->address;
    return true;
  case FindingKind::Restored: *address = finding.restored->write->address; return true;
  case FindingKind::Restore: *address = 0; return true;
  case FindingKind::Memory:
    if (!finding.memory->hasPlace) return false;
    *address = finding.memory->address;
    return true;
  default: return false;
  }
}
