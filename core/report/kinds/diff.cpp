// A Diff line: a byte that differs from the file's, and its "diff" record.
#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/report/finding_writer.h"
#include "core/report/kinds/instruction_texts.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const DiffFinding& diff = finding.As<DiffFinding>();
  const InstructionTexts texts(diff.instruction);
  FormatCut(out, capacity, "Diff - [%s] Mem: %02X : [0x%X] File: %02X - %.*s   %.*s",
            AddressText::Plain(diff.address).text, static_cast<unsigned>(diff.memory), diff.fileOffset,
            static_cast<unsigned>(diff.file), texts.resultLength, texts.result, texts.commentLength, texts.comment);
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const DiffFinding& diff = finding.As<DiffFinding>();
  PutScope(record, "diff", scope);
  PutPlace(record, scope, diff.address);
  record.Hex("file_offset", diff.fileOffset);
  record.Bytes("memory", &diff.memory, 1);
  record.Bytes("file", &diff.file, 1);
  PutInstruction(record, diff.instruction);
  return true;
}

} // namespace

extern const FindingWriter kDiffWriter = {Line, nullptr, Record, nullptr};
