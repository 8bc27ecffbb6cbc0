// The import address table check on any file, in either width. Input: the width (1 byte, see
// TakeWidth), module base (see TakeAddress), XOR mask for the memory image (4 bytes), flags (1 byte: bit 0, the module has no export table; bit 1, memory
// from the middle of the image on cannot be read), then the whole file image.
// The module is loaded as "self.dll" at base and again as "other.dll" at OtherBase(), both with
// the file's own export table, so imports and forwarders naming either are resolved for real.
// Memory holds the file's bytes at their RVAs, each XOR-ed with mask byte (address % 4).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/pe/pe_headers.h"
#include "core/tables/export_table.h"
#include "core/tables/import_check.h"
#include "core/tables/table_lines.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/recording_sink.h"

namespace {

uint64_t OtherBase() { return TargetWidth() == CodeWidth::Bits64 ? 0x7FFE70000000ull : 0x70000000; }

class FuzzMemory : public DebuggeeMemory {
public:
  FuzzMemory(const ImageBytes& file, uint64_t base, uint32_t size, const uint8_t* mask, bool halfUnreadable)
      : file_(file), base_(base), end_(base + (halfUnreadable ? size / 2 : size)), mask_(mask) {}

  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    Check(length <= AddressSpaceTop() && address <= AddressSpaceTop() - length, "memory read passes the address space");
    if (address < base_ || address + length > end_) return false;
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t byte = 0;
      file_.Read(address - base_ + i, &byte, 1); // what the file does not hold reads as 0
      out[i] = static_cast<uint8_t>(byte ^ mask_[(address + i) % 4]);
    }
    return true;
  }

private:
  const ImageBytes& file_;
  uint64_t base_;
  uint64_t end_;
  const uint8_t* mask_;
};

class FuzzTables : public ExportTables {
public:
  explicit FuzzTables(const ExportTable* table) : table_(table) {}
  const ExportTable* Get(uint32_t index) override {
    Check(index < 2, "export table asked for a module not in the set");
    return table_;
  }

private:
  const ExportTable* table_;
};

class FixedNamer : public DestinationNamer {
public:
  DestinationPlace Describe(uint64_t, char* out, size_t capacity) override {
    std::snprintf(out, capacity, "destination");
    return DestinationPlace::Outside;
  }
};

void CheckLine(const std::string& line, uint64_t base, uint32_t sizeOfImage) {
  Check(line.compare(0, 6, "Iat - ") == 0, "a line that is no Iat line");
  Check(line.size() < kTableLineCapacity, "a line longer than its buffer");
  for (char c : line) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character in a line");
  unsigned long long address = 0;
  if (std::sscanf(line.c_str(), "Iat - [0x%llX]", &address) == 1)
    Check(address - base < sizeOfImage, "a slot outside the module");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  TakeWidth(input);
  const uint64_t base = TakeAddress(input);
  uint8_t mask[4] = {};
  input.TakeBytes(mask, sizeof mask);
  const uint8_t flags = input.Take8();
  if (input.RestSize() > UINT32_MAX) return 0;
  const uint32_t fileSize = static_cast<uint32_t>(input.RestSize());
  const std::unique_ptr<uint8_t[]> image = ExactCopy(input.Rest(), fileSize);
  const ByteView view{image.get(), fileSize};

  PeHeaders pe;
  if (ReadPeHeaders(view, &pe) != PeStatus::Ok) return 0;
  if (base > AddressSpaceTop() - pe.sizeOfImage) return 0; // no module is loaded so
  const FileImageBytes file(view, pe);

  // The reader's own bounds.
  uint32_t slotsLeft = kMaxImportSlots;
  for (uint32_t index = 0;; ++index) {
    ImportModule module;
    const ImportStatus status = ReadImportModule(file, pe, index, slotsLeft, &module);
    if (EndsImportList(status)) break;
    Check(module.slotCount <= slotsLeft, "more slots than asked for");
    Check(module.slotSize == (pe.width == CodeWidth::Bits64 ? 8u : 4u), "slots of another size than the layout's");
    Check(module.slotCount == 0 || uint64_t{module.iatRva} + uint64_t{module.slotSize} * module.slotCount <= pe.sizeOfImage,
          "slots outside the image");
    Check(std::strlen(module.name) < kMaxImageText, "a name longer than its buffer");
    slotsLeft -= module.slotCount;
    if (status == ImportStatus::TooManySlots) break;
  }

  ExportTable table;
  ReadExportTable(file, pe.directories[kExportDirectory], &table);
  FuzzTables tables((flags & 1) ? nullptr : &table);
  const LoadedModule modules[] = {{"self.dll", base, pe.sizeOfImage}, {"other.dll", OtherBase(), pe.sizeOfImage}};
  const ModuleSet set{modules, 2, &tables};
  FuzzMemory memory(file, base, pe.sizeOfImage, mask, (flags & 2) != 0);
  FixedNamer namer;
  FuzzHost host(FuzzInput(nullptr, 0), -1);
  RecordingSink sink;
  TableCounts counts;
  Check(CheckImports(file, pe, "self.dll", base, set, memory, namer, host, sink, &counts),
        "the check stopped with no stop request");
  Check(sink.lines.size() <= 2 * kMaxImportModules + kMaxIatLines + 2, "more lines than modules and the cap");
  size_t slotLines = 0;
  size_t restLines = 0;
  for (const std::string& line : sink.lines) {
    CheckLine(line, base, pe.sizeOfImage);
    slotLines += line.compare(0, 9, "Iat - [0x") == 0;
    restLines += line.compare(0, 15, "Iat - self.dll:") == 0;
  }
  Check(slotLines <= kMaxIatLines, "more slot lines than the cap");
  Check(restLines <= 2 && (restLines == 0 || slotLines == kMaxIatLines), "lines of more slots below the cap");
  Check(counts.unlisted == 0 || restLines > 0, "slots beyond the cap without their line");
  Check(counts.found <= slotLines, "a slot counted that has no line");
  return 0;
}
