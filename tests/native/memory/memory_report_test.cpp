// The Memory findings of a walk: one a place, with the hooks that lead into it, capped as the Eat
// lines are; the system's image mappings named by their files; a stop ends the walk.
#include "core/memory/memory_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/memory_region.h"
#include "tests/native/scripted/scripted_host.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/pe_builder.h"
#include "tests/support/recording_sink.h"

namespace {

struct NamedFiles : MappedFileNamer {
  std::vector<uint64_t> asked;
  std::vector<uint64_t> inWow64Folder; // the views the system names in the 64-bit system folder
  void PathAt(uint64_t address, char* out, size_t capacity) override {
    asked.push_back(address);
    std::snprintf(out, capacity, "c:\\dll\\%08x.dll", static_cast<unsigned>(address));
  }
  bool InWow64SystemFolder(uint64_t address) override {
    return std::find(inWow64Folder.begin(), inWow64Folder.end(), address) != inWow64Folder.end();
  }
};

// One RWX page of code, an allocation of its own.
MemoryPlace Code(uint32_t base) {
  MemoryPlace place;
  place.base = base;
  place.size = 0x1000;
  place.allocationBase = base;
  place.allocationProtect = 0x40;
  place.type = kMemPrivate;
  place.protect = 0x40;
  place.executable = true;
  place.codeStart = base;
  place.codeReadable = true;
  place.headerReadable = true;
  return place;
}

struct Reported {
  std::vector<std::string> lines;
  std::vector<uint64_t> shownAt;
  uint32_t reads;
  std::vector<uint64_t> disassembled;
  std::vector<uint64_t> named;
  uint32_t taken;
};

Reported Report(const std::vector<MemoryPlace>& places, const std::vector<uint64_t>& destinations,
                int stopAfterChecks = -1) {
  ScriptedMemory memory;
  for (const MemoryPlace& place : places)
    if (place.type != kMemImage) memory.Map(place.allocationBase, std::vector<uint8_t>(0x1000, 0xCC));
  ScriptedHost host;
  host.fallback = {"CC", "INT3", "", {0xCC}};
  host.stopAfterChecks = stopAfterChecks;
  NamedFiles files;
  RecordingSink sink;
  MemoryReport report(memory, host, files, destinations.data(), static_cast<uint32_t>(destinations.size()), sink);
  uint32_t taken = 0;
  for (const MemoryPlace& place : places) {
    if (!report.Take(place)) break;
    ++taken;
  }
  report.Finish();
  return {sink.lines, sink.shownAt, memory.reads, host.disassembled, files.asked, taken};
}

TEST(MemoryReport, EachPlaceGetsItsLineWithTheHooksThatLeadThere) {
  MemoryPlace image = Code(0x63000000);
  image.type = kMemImage;
  image.size = 0x8000;
  image.codeStart = 0x63001000;
  image.protect = 0x20;
  image.allocationProtect = 0x80;
  const Reported reported = Report({Code(0x00A30000), image}, {0x00A30000, 0x00A30FFF, 0x00A31000, 0x63001020});
  EXPECT_EQ(reported.lines,
            (std::vector<std::string>{
                "Memory - [0x00A30000] 0x1000 bytes, private RWX, code, first instruction INT3; 2 hooks lead here",
                "Memory - [0x63000000] 0x8000 bytes, mapped image of c:\\dll\\63000000.dll (not in the module "
                "list); 1 hook leads here"}));
  EXPECT_EQ(reported.shownAt, (std::vector<uint64_t>{0x00A30000, 0x63000000}));
  EXPECT_EQ(reported.named, std::vector<uint64_t>{0x63000000});
  EXPECT_EQ(reported.disassembled, std::vector<uint64_t>{0x00A30000});
  EXPECT_EQ(reported.reads, 1u); // the code's first page; the image mapping is not read
}

TEST(MemoryReport, LinesAreCappedAndTheRestCountedInOne) {
  std::vector<MemoryPlace> places;
  for (uint32_t k = 0; k < kMaxMemoryLines + 6; ++k) places.push_back(Code(0x01000000 + k * 0x10000));
  const Reported reported = Report(places, {});
  ASSERT_EQ(reported.lines.size(), kMaxMemoryLines + 1);
  EXPECT_EQ(reported.lines[kMaxMemoryLines - 1],
            "Memory - [0x013F0000] 0x1000 bytes, private RWX, code, first instruction INT3; no hook leads here");
  EXPECT_EQ(reported.lines.back(), "Memory - 6 more regions outside every module");
  EXPECT_EQ(reported.shownAt.size(), kMaxMemoryLines); // the count's line is at no address
  // The places beyond the cap are neither read nor disassembled.
  EXPECT_EQ(reported.reads, kMaxMemoryLines);
  EXPECT_EQ(reported.disassembled.size(), kMaxMemoryLines);
  EXPECT_EQ(reported.taken, kMaxMemoryLines + 6);

  places.resize(kMaxMemoryLines);
  EXPECT_EQ(Report(places, {}).lines.size(), kMaxMemoryLines); // exactly the cap: no count line
}

// A view of a 64-bit image that the system names in the 64-bit system folder is the WoW64
// layer's: no line; the same view anywhere else has its line.
TEST(MemoryReport, TheWow64LayersOwnViewGetsNoLine) {
  MemoryPlace view = Code(0x00150000);
  view.type = kMemMapped;
  view.protect = 0x20;
  view.allocationProtect = 0x20;
  std::vector<uint8_t> headers(0x1000, 0);
  headers[0] = 'M';
  headers[1] = 'Z';
  headers[0x3C] = 0x80;
  headers[0x80] = 'P';
  headers[0x81] = 'E';
  Put16(headers, 0x84, 0x8664);
  Put16(headers, 0x86, 18);
  for (const bool layerFile : {true, false}) {
    SCOPED_TRACE(layerFile);
    ScriptedMemory memory;
    memory.Map(view.base, headers);
    ScriptedHost host;
    NamedFiles files;
    if (layerFile) files.inWow64Folder.push_back(view.base);
    RecordingSink sink;
    MemoryReport report(memory, host, files, nullptr, 0, sink);
    EXPECT_TRUE(report.Take(view));
    report.Finish();
    if (layerFile)
      EXPECT_TRUE(sink.lines.empty());
    else
      EXPECT_EQ(sink.lines, std::vector<std::string>{"Memory - [0x00150000] 0x1000 bytes, mapped RX, PE image (not "
                                                     "in the module list), 18 sections; no hook leads here"});
  }
}

TEST(MemoryReport, AStopEndsTheWalkQuietly) {
  const Reported reported = Report({Code(0x00A30000), Code(0x00B30000), Code(0x00C30000)}, {}, 1);
  EXPECT_EQ(reported.lines.size(), 1u);
  EXPECT_EQ(reported.taken, 1u);
}

TEST(MemoryReport, AReasonIsOneLineAtNoAddress) {
  RecordingSink sink;
  WriteMemoryReason(sink, "the debuggee's memory was not walked: the debugger gave no process handle");
  EXPECT_EQ(sink.lines, std::vector<std::string>{
                            "Memory - the debuggee's memory was not walked: the debugger gave no process handle"});
  EXPECT_TRUE(sink.shownAt.empty());
}

} // namespace
