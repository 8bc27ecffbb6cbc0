#include "core/tables/export_check.h"

#include <algorithm>

#include "core/base/byte_view.h"
#include "core/base/code_width.h"
#include "core/base/line_text.h"
#include "core/tables/table_lines.h"

namespace {

// Entries read a part at a time into a buffer of the stack: nothing is allocated, so nothing is
// lost should a call of the host never return (a fault the comparison's guard catches).
constexpr uint32_t kEntriesPerRead = 1024;

// Entries [first, first + count) of the address table in memory at start into out, little-endian
// values turned; false when they cannot be read.
bool ReadEntries(DebuggeeMemory& memory, uint64_t start, uint32_t first, uint32_t count, uint32_t* out) {
  uint8_t bytes[4 * kEntriesPerRead];
  if (!memory.Read(start + 4ull * first, bytes, 4 * count)) return false;
  const ByteView view{bytes, 4 * count};
  for (uint32_t i = 0; i < count; ++i) view.Read32(4 * i, &out[i]);
  return true;
}

// A finding about the table as a whole.
void Problem(const char* module, const char* reason, FindingSink& findings) {
  TableFinding finding;
  finding.function = module;
  finding.reason = reason;
  findings.Write(Finding::Eat(finding));
}

} // namespace

bool NextEatDifference(const ExportTable& file, const uint32_t* memory, uint32_t count, uint32_t* index,
                       EatDifference* out, uint32_t first) {
  const uint64_t held = uint64_t{first} + count;
  const uint32_t end = held < file.functionCount ? static_cast<uint32_t>(held) : file.functionCount;
  for (uint32_t i = std::max(*index, first); i < end; ++i) {
    const uint32_t value = memory[i - first];
    if (value == file.functions[i]) continue;
    // Wine's loader clears the entries that forward to modules it cannot load; any other entry
    // cleared to 0 was changed.
    if (value == 0 && IsForwarderRva(file.directory, file.functions[i])) continue;
    out->index = i;
    out->ordinal = file.ordinalBase + i; // wraps as the loader's arithmetic does
    out->fileRva = file.functions[i];
    out->memoryRva = value;
    *index = i + 1;
    return true;
  }
  *index = end;
  return false;
}

bool CheckExports(const ExportTable* fileTable, const char* module, uint64_t base, DebuggeeMemory& memory,
                  DestinationNamer& namer, WalkHost& host, FindingSink& findings, TableCounts* counts) {
  if (fileTable == nullptr) {
    ++counts->notChecked;
    Problem(module, "export table unreadable in the file, not checked", findings);
    return true;
  }
  const ExportTable& file = *fileTable;
  if (file.functionCount == 0) return true;
  const uint64_t start = base + file.functionsRva;
  const char* unreadable = "export address table unreadable in memory, not checked";
  uint32_t values[kEntriesPerRead];
  // The whole table is read before any finding: a table read in part tells nothing.
  bool readable = start + 4ull * file.functionCount <= AddressSpaceTop();
  for (uint32_t first = 0; readable && first < file.functionCount; first += kEntriesPerRead)
    readable = ReadEntries(memory, start, first, std::min(kEntriesPerRead, file.functionCount - first), values);
  if (!readable) {
    ++counts->notChecked;
    Problem(module, unreadable, findings);
    return true;
  }
  uint32_t lines = 0;
  uint32_t rest = 0;
  EatDifference d;
  for (uint32_t first = 0; first < file.functionCount; first += kEntriesPerRead) {
    const uint32_t count = std::min(kEntriesPerRead, file.functionCount - first);
    // A table of one part is still in the buffer from the first reading.
    if (file.functionCount > kEntriesPerRead && !ReadEntries(memory, start, first, count, values)) {
      ++counts->notChecked;
      Problem(module, unreadable, findings);
      return true;
    }
    for (uint32_t next = first; NextEatDifference(file, values, count, &next, &d, first);) {
      if (lines == kMaxEatLines) {
        ++rest;
        ++counts->unlisted;
        continue;
      }
      if (host.StopRequested()) return false;
      char destination[kMaxImageText];
      const bool outside = namer.Describe(AddressPlus(base, d.memoryRva), destination, sizeof destination) ==
                           DestinationPlace::Outside;
      if (outside) ++counts->outside;
      ++counts->found;
      const uint64_t entry = start + 4ull * d.index;
      char function[kTableLineCapacity];
      FormatExportName(function, sizeof function, module, FindExportByOrdinal(file, d.ordinal), d.ordinal);
      TableFinding finding;
      finding.hasEntry = true;
      finding.address = entry;
      finding.function = function;
      finding.hasDestination = true;
      finding.destination = AddressPlus(base, d.memoryRva);
      finding.owner = destination;
      finding.outside = outside;
      finding.hasExpected = true;
      finding.expected = AddressPlus(base, d.fileRva);
      findings.Write(Finding::Eat(finding));
      ++lines;
    }
  }
  if (rest > 0) {
    char reason[64];
    FormatCut(reason, sizeof reason, "%u more entries differ", rest);
    Problem(module, reason, findings);
  }
  return true;
}
