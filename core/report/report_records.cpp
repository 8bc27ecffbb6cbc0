#include "core/report/report_records.h"

#include "core/report/json_record.h"
#include "core/report/record_parts.h"

size_t FormatStartRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid, uint32_t revision) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "start", time, "debugger_pid", debuggerPid);
  record.Number("revision", revision);
  return record.Finish();
}

size_t FormatEndRecord(char* out, size_t capacity, const LogTime& time, uint32_t debuggerPid) {
  JsonRecord record(out, capacity);
  PutRunHead(record, "end", time, "debugger_pid", debuggerPid);
  return record.Finish();
}

const char* CompareStatusWord(CompareStatus status) {
  switch (status) {
  case CompareStatus::NotRun: return "not_run";
  case CompareStatus::UnknownModule: return "unknown_module";
  case CompareStatus::PathTooLong: return "path_too_long";
  case CompareStatus::FileUnreadable: return "file_unreadable";
  case CompareStatus::FileReadShort: return "file_read_short";
  case CompareStatus::NoMemory: return "no_memory";
  case CompareStatus::NotPeImage: return "not_pe_image";
  case CompareStatus::BadPlan: return "bad_plan";
  case CompareStatus::Packed: return "packed";
  case CompareStatus::Untrusted: return "untrusted";
  case CompareStatus::Changed: return "changed";
  case CompareStatus::Compared: return "compared";
  case CompareStatus::MemoryShort: return "memory_short";
  case CompareStatus::NoCodeInFile: return "no_code_in_file";
  case CompareStatus::Cancelled: return "cancelled";
  case CompareStatus::Fault: return "fault";
  }
  return "not_run";
}
