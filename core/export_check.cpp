#include "export_check.h"

#include <cstdlib>

#include "byte_view.h"
#include "line_text.h"
#include "table_lines.h"

namespace {

// The count entries of the address table in memory at start, or null (no memory, or unreadable:
// *why says which). The caller frees it.
uint32_t* ReadMemoryTable(DebuggeeMemory& memory, uint64_t start, uint32_t count, const char** why) {
  *why = "export address table unreadable in memory, not checked";
  if (start + 4ull * count > 0x100000000ull) return nullptr;
  uint32_t* values = static_cast<uint32_t*>(std::malloc(4ull * count));
  if (values == nullptr) {
    *why = "no memory for the export address table, not checked";
    return nullptr;
  }
  uint8_t* bytes = reinterpret_cast<uint8_t*>(values);
  if (!memory.Read(static_cast<uint32_t>(start), bytes, 4 * count)) {
    std::free(values);
    return nullptr;
  }
  // Little-endian values, turned in place: each is read whole before its place is written.
  const ByteView view{bytes, 4 * count};
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    view.Read32(4 * i, &value);
    values[i] = value;
  }
  return values;
}

// A finding about the table as a whole.
void Problem(const char* module, const char* reason, FindingSink& findings) {
  TableFinding finding;
  finding.function = module;
  finding.reason = reason;
  findings.Write(Finding::Eat(finding));
}

} // namespace

bool NextEatDifference(const ExportTable& file, const uint32_t* memory, uint32_t count,
                       uint32_t* index, EatDifference* out) {
  const uint32_t end = count < file.functionCount ? count : file.functionCount;
  for (uint32_t i = *index; i < end; ++i) {
    if (memory[i] == file.functions[i]) continue;
    // Wine's loader clears the entries that forward to modules it cannot load; any other entry
    // cleared to 0 was changed.
    if (memory[i] == 0 && IsForwarderRva(file.directory, file.functions[i])) continue;
    out->index = i;
    out->ordinal = file.ordinalBase + i; // wraps as the loader's arithmetic does
    out->fileRva = file.functions[i];
    out->memoryRva = memory[i];
    *index = i + 1;
    return true;
  }
  *index = end;
  return false;
}

bool CheckExports(const ExportTable* fileTable, const char* module, uint32_t base, DebuggeeMemory& memory,
                  DestinationNamer& namer, WalkHost& host, FindingSink& findings, TableCounts* counts) {
  if (fileTable == nullptr) {
    ++counts->notChecked;
    Problem(module, "export table unreadable in the file, not checked", findings);
    return true;
  }
  const ExportTable& file = *fileTable;
  if (file.functionCount == 0) return true;
  const uint64_t start = uint64_t{base} + file.functionsRva;
  const char* why = "";
  uint32_t* values = ReadMemoryTable(memory, start, file.functionCount, &why);
  if (values == nullptr) {
    ++counts->notChecked;
    Problem(module, why, findings);
    return true;
  }
  uint32_t lines = 0;
  uint32_t rest = 0;
  EatDifference d;
  for (uint32_t next = 0; NextEatDifference(file, values, file.functionCount, &next, &d);) {
    if (lines == kMaxEatLines) {
      ++rest;
      ++counts->unlisted;
      continue;
    }
    if (host.StopRequested()) {
      std::free(values);
      return false;
    }
    char destination[kMaxImageText];
    const bool outside =
        namer.Describe(base + d.memoryRva, destination, sizeof destination) == DestinationPlace::Outside;
    if (outside) ++counts->outside;
    ++counts->found;
    const uint32_t entry = static_cast<uint32_t>(start) + 4 * d.index;
    char function[kTableLineCapacity];
    FormatExportName(function, sizeof function, module, FindExportByOrdinal(file, d.ordinal), d.ordinal);
    TableFinding finding;
    finding.hasEntry = true;
    finding.address = entry;
    finding.function = function;
    finding.hasDestination = true;
    finding.destination = base + d.memoryRva;
    finding.owner = destination;
    finding.outside = outside;
    finding.hasExpected = true;
    finding.expected = base + d.fileRva;
    findings.Write(Finding::Eat(finding));
    ++lines;
  }
  std::free(values);
  if (rest > 0) {
    char reason[64];
    FormatCut(reason, sizeof reason, "%u more entries differ", rest);
    Problem(module, reason, findings);
  }
  return true;
}
