// The export table reader and the naming built on it, on any file, in either width. Input: the
// width (1 byte, see TakeWidth), a probe RVA (4 bytes), then the whole file image. The table is read twice: from the file (through its section table)
// and from the same bytes taken as the image loaded at a base (RVA = offset), each from a heap
// block of exactly its size; then the probe RVA, and each export's, is named.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "copy_memory.h"
#include "core/pe/image_bytes.h"
#include "core/tables/code_name.h"
#include "core/tables/export_table.h"
#include "fuzz_input.h"

namespace {

// Where the image is loaded: a 64-bit debuggee's above 2^32, so an RVA read into 32 bits shows.
uint64_t LoadBase() { return TargetWidth() == CodeWidth::Bits64 ? 0x7FFE10000000ull : 0x10000000; }

void CheckName(const char* text, size_t capacity) {
  Check(std::strlen(text) < capacity, "name not terminated inside its buffer");
}

void CheckTable(const ExportTable& table, ExportStatus status, DataDirectory directory, ByteView file,
                const PeHeaders& headers, uint32_t probe) {
  if (status != ExportStatus::Ok) Check(table.count == 0, "entries kept on a failure");
  Check(table.count <= kMaxExportFunctions + kMaxExportNames, "more entries than the tables allow");
  for (uint32_t i = 0; i < table.count; ++i) {
    const ExportEntry& e = table.entries[i];
    Check(e.rva != 0, "an unused slot listed");
    if (e.name != nullptr) {
      Check(std::strlen(e.name) < kMaxExportText, "name longer than kept");
      const ExportEntry* found = FindExportByName(table, e.name);
      Check(found != nullptr && std::strcmp(found->name, e.name) == 0, "name not found again");
    }
    Check(e.forwarder == nullptr || e.forwarded, "forwarder text on code");
    if (e.forwarder != nullptr) Check(std::strlen(e.forwarder) < kMaxExportText, "forwarder longer than kept");
    const bool inside = e.rva >= directory.rva && uint64_t{e.rva} < uint64_t{directory.rva} + directory.size;
    Check(e.forwarded == inside, "forwarder not told by its RVA");
    Check(FindExportByOrdinal(table, e.ordinal) != nullptr, "ordinal not found again");
  }
  for (uint32_t rva : {probe, table.count ? table.entries[probe % table.count].rva : 0u}) {
    SectionSpan section;
    if (!FindSectionSpan(file, headers, rva, &section))
      section = {};
    else
      Check(rva >= section.start && rva < section.end, "section does not hold the RVA");
    const ExportEntry* nearest = NearestCodeExport(table, rva, section.start, section.end);
    if (nearest != nullptr)
      Check(!nearest->forwarded && nearest->rva <= rva && nearest->rva >= section.start, "not the nearest below");
    char name[48];
    const ExportEntry* used = FormatCodeName(name, sizeof name, "module.dll", table, rva, section);
    Check(used == nearest, "named after another export");
    CheckName(name, sizeof name);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  TakeWidth(input);
  const uint32_t probe = input.Take32();
  if (input.RestSize() > UINT32_MAX) return 0;
  const uint32_t fileSize = static_cast<uint32_t>(input.RestSize());
  const std::unique_ptr<uint8_t[]> image = ExactCopy(input.Rest(), fileSize);
  const ByteView file{image.get(), fileSize};

  PeHeaders headers;
  if (ReadPeHeaders(file, &headers) != PeStatus::Ok) return 0;
  const DataDirectory directory = headers.directories[kExportDirectory];

  ExportTable fromFile;
  const ExportStatus fileStatus = ReadExportTable(FileImageBytes(file, headers), directory, &fromFile);
  CheckTable(fromFile, fileStatus, directory, file, headers, probe);

  CopyMemory memory(LoadBase(), file);
  ExportTable loaded;
  const ExportStatus loadedStatus = ReadExportTable(LoadedImageBytes(LoadBase(), fileSize, memory), directory, &loaded);
  CheckTable(loaded, loadedStatus, directory, file, headers, probe);
  return 0;
}
