// A Memory line: executable memory no listed module accounts for, shown in the log window at the
// place (not the line about the walk as a whole); its "memory" record.
#include "core/memory/memory_region.h"
#include "core/memory/memory_text.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

static_assert(kMemoryLineCapacity <= kFindingLineCapacity, "a line is never cut");

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  FormatMemoryLine(out, capacity, finding.As<MemoryFinding>());
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  const MemoryFinding& memory = finding.As<MemoryFinding>();
  if (!memory.hasPlace) return false;
  *address = memory.address;
  return true;
}

void PutProtection(JsonRecord& record, const char* key, uint32_t protect) {
  char text[32];
  FormatProtection(text, sizeof text, protect);
  record.Text(key, text);
}

// What the place holds, as its content says.
void PutContent(JsonRecord& record, const MemoryFinding& memory) {
  record.Text("content", MemoryContentWord(memory.content));
  switch (memory.content) {
  case MemoryContent::PeImage:
    record.Address("image_base", memory.imageBase);
    if (memory.name[0] != '\0') record.Text("name", memory.name);
    if (memory.hasEntry) record.Address("entry_point", memory.entryPoint);
    record.Number("sections", memory.sections);
    break;
  case MemoryContent::HeadersErased:
    record.Address("image_base", memory.imageBase);
    if (memory.sections > 0) record.Number("sections", memory.sections);
    break;
  case MemoryContent::MappedImage:
    if (memory.path[0] != '\0') record.Text("path", memory.path);
    break;
  case MemoryContent::Code:
    PutInstruction(record, memory.instruction);
    if (memory.instructionAt != 0) record.Address("instruction_address", memory.instructionAt);
    break;
  }
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const MemoryFinding& memory = finding.As<MemoryFinding>();
  PutRunHead(record, "memory", scope.time, "pid", scope.module.pid);
  if (!memory.hasPlace) {
    record.Text("reason", memory.reason);
    return true;
  }
  char type[16];
  FormatMemoryType(type, sizeof type, memory.type);
  record.Address("address", memory.address);
  record.Number("size", memory.size);
  record.Text("type", type);
  PutProtection(record, "protection", memory.protect);
  PutProtection(record, "allocation_protection", memory.allocationProtect);
  PutContent(record, memory);
  record.Number("hooks", memory.hooks);
  return true;
}

} // namespace

extern const FindingWriter kMemoryWriter = {Line, Shown, Record, nullptr};
