// An Xor line: an XOR that is no zeroing idiom, and its "xor" record.
#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/report/finding_writer.h"
#include "core/report/kinds/instruction_texts.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const XorFinding& xorLine = finding.As<XorFinding>();
  const InstructionTexts texts(xorLine.instruction);
  FormatCut(out, capacity, "Xor - [%s] %.*s   %.*s", AddressText::Plain(xorLine.address).text, texts.resultLength,
            texts.result, texts.commentLength, texts.comment);
  return true;
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const XorFinding& xorLine = finding.As<XorFinding>();
  PutScope(record, "xor", scope);
  PutPlace(record, scope, xorLine.address);
  PutInstruction(record, xorLine.instruction);
  return true;
}

} // namespace

extern const FindingWriter kXorWriter = {Line, nullptr, Record, nullptr};
