#include "core/report/record_parts.h"

namespace {

void PutTime(JsonRecord& record, const LogTime& time) {
  char text[40];
  FormatRecordTime(text, sizeof text, time);
  record.Text("time", text);
}

} // namespace

void PutScope(JsonRecord& record, const char* kind, const RecordScope& scope) {
  record.Text("record", kind);
  PutTime(record, scope.time);
  record.Number("pid", scope.module.pid);
  record.Text("module", scope.module.path);
  record.Address("base", scope.module.base);
  if (scope.section != nullptr && scope.section[0] != '\0') record.Text("section", scope.section);
}

void PutRunHead(JsonRecord& record, const char* kind, const LogTime& time, const char* pidKey, uint32_t pid) {
  record.Text("record", kind);
  PutTime(record, time);
  record.Number(pidKey, pid);
}

void PutPlace(JsonRecord& record, const RecordScope& scope, uint64_t address) {
  record.Address("address", address);
  record.Hex("rva", static_cast<uint32_t>(address - scope.module.base));
}

void PutInstruction(JsonRecord& record, const InstructionText* text) {
  if (text == nullptr) return;
  record.Text("instruction", text->result, sizeof text->result);
  record.Text("comment", text->comment, sizeof text->comment);
}

void PutDestination(JsonRecord& record, uint64_t destination, const char* owner, bool outside) {
  record.Address("destination", destination);
  record.Text("owner", owner);
  record.Flag("outside", outside);
}
