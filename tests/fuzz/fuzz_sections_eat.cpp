// The rest of a module's hook search on any file: its further code sections compared after the
// first under one stop rule, and its export address table against memory, in either width. Input:
// a masked module (fuzz_input.h: the width, module base, XOR mask, then the whole file image). Each section's memory copy holds the
// file's stretch XOR-ed with mask byte (pos % 4); entry i of the address table in memory is the
// file's, XOR-ed with the mask when i % 3 is 0.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pe/code_sections.h"
#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "core/tables/export_check.h"
#include "core/walks/hook_walk.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/recording_sink.h"

namespace {

constexpr uint32_t kMaxCopy = 0x1000; // a section's memory copy, so a huge one stays quick
constexpr uint32_t kMaxSections = 96; // looked at; more only repeat the work

void CheckSection(ByteView file, const PeHeaders& pe, uint32_t index, uint64_t base, const CodeSection& s) {
  SectionHeader header;
  const bool read = ReadSectionHeader(file, pe, index, &header);
  Check(read, "a section of the table cannot be read");
  const bool executable = (header.characteristics & kSectionExecute) != 0;
  const bool writable = (header.characteristics & kSectionWrite) != 0;
  Check((s.kind == CodeSectionKind::NotCode) == !executable, "code told by anything but the execute flag");
  Check((s.kind == CodeSectionKind::ExecutableWritable) == (executable && writable),
        "an executable and writable section compared");
  char line[128];
  const size_t length = FormatCodeSectionLine(line, sizeof line, s);
  Check((length == 0) == (s.kind == CodeSectionKind::NotCode), "a line for no code, or none for code");
  Check(length == 0 || std::strncmp(line, "[section ", 9) == 0, "a section line of another form");
  if (s.kind != CodeSectionKind::Compared) return;
  const ScanPlan& plan = s.plan;
  Check(plan.fileLength <= plan.length, "file-backed part longer than the stretch");
  Check(plan.length <= pe.sizeOfImage, "stretch longer than the image");
  Check(plan.memoryStart <= AddressSpaceTop() - plan.length, "stretch passes the address space");
  Check(plan.memoryStart - base == uint64_t{header.virtualAddress} + (plan.iatLeftOut ? pe.iatSize : 0),
        "stretch does not start at the section, behind the IAT");
  Check(plan.fileLength == 0 || uint64_t{plan.fileOffset} + plan.fileLength <= file.size,
        "file-backed part outside the file");
}

// Compares one stretch as the plug-in does, with a memory copy derived from the file.
// What the module's stretches counted together, as the plug-in keeps it.
struct Tally {
  uint32_t total = 0;
  bool stopped = false;
};

void Walk(const ScanPlan& plan, ByteView file, const uint8_t* mask, FuzzHost& host, Tally* tally) {
  if (tally->stopped) return;
  const uint32_t copyLength = std::min(plan.length, kMaxCopy);
  const std::unique_ptr<uint8_t[]> copy = MaskedCopy(plan, file, mask, copyLength);
  RecordingSink sink;
  const HookWalkResult walk = RunHookWalk(plan, file, ByteView{copy.get(), copyLength}, host, sink, tally->total);
  tally->total = walk.total;
  tally->stopped = walk.stopped;
}

void CheckTally(const FuzzHost& host, const Tally& tally) {
  // Every answer is "CC", one byte a difference: the module stops at its 52nd difference.
  Check(host.disassembled.size() <= 51, "the stop rule did not count across the sections");
  Check(tally.total == host.disassembled.size(), "total is not the bytes counted");
  Check(!tally.stopped || tally.total > 50, "stopped before 50 bytes were counted");
}

class TableMemory : public DebuggeeMemory {
public:
  TableMemory(uint64_t start, std::vector<uint8_t> bytes) : start_(start), bytes_(std::move(bytes)) {}
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    Check(length <= AddressSpaceTop() && address <= AddressSpaceTop() - length, "memory read passes the address space");
    if (address != start_ || length > bytes_.size()) return false;
    std::memcpy(out, bytes_.data(), length);
    return true;
  }

private:
  uint64_t start_;
  std::vector<uint8_t> bytes_;
};

class FixedNamer : public DestinationNamer {
public:
  DestinationPlace Describe(uint64_t, char* out, size_t capacity) override {
    std::snprintf(out, capacity, "destination");
    return DestinationPlace::Outside;
  }
};

void CheckExportTable(ByteView view, const PeHeaders& pe, uint64_t base, uint32_t mask) {
  ExportTable table;
  if (ReadExportTable(FileImageBytes(view, pe), pe.directories[kExportDirectory], &table) != ExportStatus::Ok) {
    TableMemory none(0, {});
    FixedNamer namer;
    FuzzHost host(FuzzInput(nullptr, 0), -1);
    RecordingSink sink;
    TableCounts counts;
    Check(CheckExports(nullptr, "module.dll", base, none, namer, host, sink, &counts) && sink.lines.size() == 1 &&
              counts.notChecked == 1,
          "a table unread from the file is not one line");
    return;
  }
  const uint32_t count = table.functionCount;
  std::vector<uint8_t> bytes;
  uint32_t differing = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t inFile = table.functions[i];
    const uint32_t value = inFile ^ (i % 3 == 0 ? mask : 0);
    // Only a forwarder cleared to 0 is passed over: what Wine's loader leaves of one it cannot load.
    differing += value != inFile && !(value == 0 && IsForwarderRva(table.directory, inFile));
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
  }
  const uint64_t start = AddressPlus(base, table.functionsRva);
  TableMemory memory(start, bytes);
  FixedNamer namer;
  FuzzHost host(FuzzInput(nullptr, 0), -1);
  RecordingSink sink;
  TableCounts counts;
  Check(CheckExports(&table, "module.dll", base, memory, namer, host, sink, &counts),
        "the check stopped with no stop request");
  const bool fits = base < AddressSpaceTop() && table.functionsRva + 4ull * count <= AddressSpaceTop() - base;
  if (count == 0) {
    Check(sink.lines.empty(), "lines for an empty table");
    return;
  }
  if (!fits) {
    Check(sink.lines.size() == 1, "a table past the address space is not one line");
    Check(counts.found == 0, "a finding in a table that was not read");
    return;
  }
  const uint32_t listed = std::min(differing, kMaxEatLines);
  Check(sink.lines.size() == listed + (differing > kMaxEatLines ? 1 : 0), "not one line per differing entry");
  Check(counts.found == listed, "a listed entry not counted");
  for (uint32_t i = 0; i < listed; ++i) {
    unsigned long long address = 0;
    Check(std::sscanf(sink.lines[i].c_str(), "Eat - [0x%llX]", &address) == 1, "an Eat line of another form");
    Check(address - start < 4ull * count && (address - start) % 12 == 0, "an entry that does not differ");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  MaskedModule module;
  if (!TakeMaskedModule(input, &module)) return 0;
  const uint64_t base = module.base;
  const uint8_t* mask = module.mask;
  const ByteView file = module.file;
  const uint32_t fileSize = file.size;

  PeHeaders pe;
  if (ReadPeHeaders(file, &pe) != PeStatus::Ok) return 0;

  FuzzHost host(FuzzInput(nullptr, 0), -1);
  Tally tally;
  ScanPlan first;
  if (PlanStretch(pe, base, fileSize, &first) == PlanStatus::Ok) Walk(first, file, mask, host, &tally);
  for (uint32_t k = 1; k < pe.sectionCount && k < kMaxSections; ++k) {
    const CodeSection section = PlanCodeSection(file, pe, k, base);
    CheckSection(file, pe, k, base, section);
    if (section.kind == CodeSectionKind::Compared) Walk(section.plan, file, mask, host, &tally);
  }
  CheckTally(host, tally);

  uint32_t mask32 = 0;
  std::memcpy(&mask32, mask, sizeof mask32);
  CheckExportTable(file, pe, base, mask32);
  return 0;
}
