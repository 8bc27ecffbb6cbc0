// What a place of executable memory outside every module holds, told from any bytes. Input: a
// flags byte (bit 0: the system's image mapping, bit 1: mapped rather than private, bit 2:
// executable now, bit 3: its allocation's first page readable, bit 4: its code readable, bits 5-6:
// the page of the allocation where its code starts, bit 7: a 64-bit debuggee's, above 2^32), then
// the allocation's bytes from its base, as many as the input holds, with zeros behind them up to
// two pages (reads beyond fail). The
// disassembler answers "CC" / "INT3". The Memory line must fit its room whole, the record must
// read back whole; an instruction past the zeros the code opens with lies in what was read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "copy_memory.h"
#include "core/memory/memory_content.h"
#include "core/memory/memory_region.h"
#include "core/memory/memory_text.h"
#include "core/report/finding_text.h"
#include "core/report/report_records.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/json_check.h"

namespace {

// Where the allocation lies, in each width, and how its Memory line begins.
struct Allocation {
  uint64_t base;
  const char* lineStart;
};
constexpr Allocation kAllocation32 = {0x00A30000, "Memory - [0x00A30000] "};
constexpr Allocation kAllocation64 = {0x7FFE00A30000ull, "Memory - [0x00007FFE00A30000] "};
constexpr size_t kLeast = 2 * kMemoryPageSize;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t flags = input.Take8();
  UseTargetWidth((flags & 0x80) ? CodeWidth::Bits64 : CodeWidth::Bits32);
  const Allocation& at = (flags & 0x80) ? kAllocation64 : kAllocation32;
  const uint64_t base = at.base;
  if (input.RestSize() > 0x100000) return 0;
  const size_t length = input.RestSize() < kLeast ? kLeast : input.RestSize();
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]());
  std::memcpy(bytes.get(), input.Rest(), input.RestSize());
  const ByteView allocation{bytes.get(), static_cast<uint32_t>(length)};

  MemoryPlace place;
  place.base = base;
  place.allocationBase = base;
  place.size = allocation.size;
  place.type = (flags & 1) ? kMemImage : (flags & 2) ? kMemMapped : kMemPrivate;
  place.executable = (flags & 4) != 0;
  place.allocationProtect = 0x40;
  place.protect = place.executable ? 0x20 : 0x04;
  place.headerReadable = (flags & 8) != 0;
  place.codeReadable = (flags & 16) != 0;
  place.codeStart = base + ((flags >> 5) & 3) * kMemoryPageSize;

  CopyMemory memory(base, allocation);
  FuzzHost host(FuzzInput(nullptr, 0), -1);
  PlaceContents contents;
  ReadPlaceContents(place, memory, host, &contents);
  Check(std::strlen(contents.name) < sizeof contents.name, "name not terminated inside its buffer");
  Check(host.disassembled.size() <= 1, "more than the first instruction disassembled");
  Check(contents.hasInstruction == (contents.content == MemoryContent::Code && place.codeReadable),
        "an instruction read for anything but readable code");
  if (contents.content == MemoryContent::PeImage || contents.content == MemoryContent::HeadersErased)
    Check(contents.imageBase == base, "an image anywhere but at its allocation");
  if (contents.content == MemoryContent::PeImage) {
    uint32_t peOffset = 0;
    uint32_t signature = 0;
    const ByteView page{bytes.get(), kMemoryPageSize};
    Check(place.headerReadable && bytes[0] == 'M' && bytes[1] == 'Z' && page.Read32(0x3C, &peOffset) &&
              page.Read32(peOffset, &signature) && signature == 0x4550,
          "a PE image without PE signatures in its first page");
  }
  if (contents.instructionAt != 0)
    Check(contents.instructionAt > place.codeStart && contents.instructionAt < place.base + place.size &&
              contents.instructionAt - place.codeStart <= kMaxZerosRead && host.disassembled.size() == 1 &&
              host.disassembled[0] == contents.instructionAt,
          "an instruction past the zeros outside the place or the bytes read");
  if (contents.content == MemoryContent::HeadersErased)
    Check(contents.sections <= kMaxLeftSections, "too many sections left");
  Check(CountLeftSections(allocation) <= kMaxLeftSections, "a section table counted past its bound");

  const std::string path(259, 'p');
  const MemoryFinding finding = PlaceFinding(place, contents, path.c_str(), 0xFFFFFFFF);
  char line[kMemoryLineCapacity];
  const size_t lineLength = FormatMemoryLine(line, sizeof line, finding);
  Check(lineLength + 1 < sizeof line && std::strlen(line) == lineLength, "a Memory line cut by its room");
  Check(std::strncmp(line, at.lineStart, std::strlen(at.lineStart)) == 0, "a Memory line of another form");
  char record[kJsonRecordCapacity];
  RecordScope scope;
  scope.module.pid = 260;
  const size_t recordLength = FormatFindingRecord(record, sizeof record, scope, finding);
  const JsonLine read = ReadRecordLine(std::string(record, recordLength));
  Check(read.error.empty(), "a memory record that is not one JSON object");
  Check(read.Value("record") == "memory" && read.Value("cut") == "<missing>", "a memory record cut or of another kind");
  return 0;
}
