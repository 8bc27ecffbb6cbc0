#include "core/restore/restore_plan.h"
#include "core/restore/restore_planner.h"
#include "core/restore/restore_writes.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/in_width.h"
#include "tests/support/json_lines.h"
#include "tests/support/recording_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x63080000;
constexpr const char* kWidePath = "c:\\app\\wide.dll"; // any other module's

Bytes Before(const RestorePlan& plan, const RestoreWrite& write) {
  return Bytes(BytesBefore(plan, write), BytesBefore(plan, write) + write.length);
}
Bytes After(const RestorePlan& plan, const RestoreWrite& write) {
  return Bytes(BytesAfter(plan, write), BytesAfter(plan, write) + write.length);
}

std::unique_ptr<RestorePlan> EmptyPlan() { return std::make_unique<RestorePlan>(); }

// A stretch of 0x40 bytes at kBase + 0x1000, backed by the file from offset 0x400; memory equals
// the file but where a test changes it.
struct Stretch {
  ScanPlan plan{kBase + 0x1000, 0x400, 0x40, 0x40, false};
  Bytes file;
  Bytes memory;

  Stretch() : file(0x440), memory(0x40) {
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0x10 + i % 0x60);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = file[0x400 + i];
  }
  ByteView File() const { return {file.data(), static_cast<uint32_t>(file.size())}; }
  ByteView Memory() const { return {memory.data(), static_cast<uint32_t>(memory.size())}; }
};

TEST(RestorePlan, PatchesFoundGiveTheFilesBytesBack) {
  Stretch s;
  const Bytes jump = {0xE9, 0x5B, 0x36, 0x38, 0x9D};
  std::copy(jump.begin(), jump.end(), s.memory.begin() + 0x10);
  s.memory[0x30] = 0xCC;
  const DiffPlace places[] = {{0x10, 5}, {0x30, 1}};
  Patch patches[4];
  const uint32_t count = GroupPatches(s.plan, s.File(), s.Memory(), places, 2, patches, 4);
  ASSERT_EQ(count, 2u);

  auto plan = EmptyPlan();
  PlanPatchWrites(*plan, kBase, s.plan, s.File(), s.Memory(), patches, count);
  ASSERT_EQ(plan->count, 2u);
  EXPECT_EQ(plan->leftOut, 0u);
  const RestoreWrite& first = plan->writes[0];
  EXPECT_EQ(first.target, RestoreTarget::Code);
  EXPECT_EQ(first.base, kBase);
  EXPECT_EQ(first.address, kBase + 0x1010);
  EXPECT_EQ(Before(*plan, first), jump);
  EXPECT_EQ(After(*plan, first), Bytes(s.file.begin() + 0x410, s.file.begin() + 0x415));
  const RestoreWrite& second = plan->writes[1];
  EXPECT_EQ(second.address, kBase + 0x1030);
  EXPECT_EQ(Before(*plan, second), Bytes{0xCC});
  EXPECT_EQ(After(*plan, second), Bytes{s.file[0x430]});
}

// A patch that does not lie inside both copies is passed over, with no read outside them.
TEST(RestorePlan, PatchesOutsideTheCopiesArePassedOver) {
  Stretch s;
  const Patch patches[] = {
      {0x3E, 0x41, 3, 0x41}, // past the memory copy's end
      {0x20, 0x20, 0, 0x20}, // empty
      {0x25, 0x21, 1, 0x25}, // reversed
      {0x3F, 0x40, 1, 0x40}, // the last byte: planned
  };
  auto plan = EmptyPlan();
  PlanPatchWrites(*plan, kBase, s.plan, s.File(), s.Memory(), patches, 4);
  ASSERT_EQ(plan->count, 1u);
  EXPECT_EQ(plan->writes[0].address, kBase + 0x103F);
  EXPECT_EQ(plan->leftOut, 0u);

  // The file ends before the patch's bytes; and a file offset that would pass 2^32 with the patch.
  ScanPlan wrapping = s.plan;
  wrapping.fileOffset = 0xFFFFFFF0;
  const Patch late[] = {{0x20, 0x30, 16, 0x30}};
  PlanPatchWrites(*plan, kBase, wrapping, s.File(), s.Memory(), late, 1);
  PlanPatchWrites(*plan, kBase, s.plan, ByteView{s.file.data(), 0x425}, s.Memory(), late, 1);
  EXPECT_EQ(plan->count, 1u);
  EXPECT_EQ(plan->leftOut, 0u);
}

TEST(RestorePlan, TooLongOrNoRoomIsLeftOut) {
  Bytes file(kMaxRestoreWriteLength + 1, 0x90);
  Bytes memory(kMaxRestoreWriteLength + 1, 0xCC);
  const ScanPlan stretch{0x10000000, 0, static_cast<uint32_t>(file.size()), static_cast<uint32_t>(file.size()), false};
  const ByteView fileView{file.data(), static_cast<uint32_t>(file.size())};
  const ByteView memoryView{memory.data(), static_cast<uint32_t>(memory.size())};
  auto plan = EmptyPlan();
  const Patch tooLong[] = {{0, kMaxRestoreWriteLength + 1, kMaxRestoreWriteLength + 1, kMaxRestoreWriteLength + 1}};
  PlanPatchWrites(*plan, 0x10000000, stretch, fileView, memoryView, tooLong, 1);
  EXPECT_EQ(plan->count, 0u);
  EXPECT_EQ(plan->leftOut, 1u);

  // The pool holds this many writes of the longest length, before and after.
  const Patch longest[] = {{0, kMaxRestoreWriteLength, kMaxRestoreWriteLength, kMaxRestoreWriteLength}};
  const uint32_t fit = kRestorePoolSize / (2 * kMaxRestoreWriteLength);
  for (uint32_t i = 0; i < fit; ++i) PlanPatchWrites(*plan, 0x10000000, stretch, fileView, memoryView, longest, 1);
  EXPECT_EQ(plan->count, fit);
  EXPECT_EQ(plan->used, kRestorePoolSize);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x10000000, 0x10002000, 1, 2);
  EXPECT_EQ(plan->count, fit);
  EXPECT_EQ(plan->leftOut, 2u);

  // And at most kMaxRestoreWrites writes, however small.
  auto many = EmptyPlan();
  for (uint32_t i = 0; i <= kMaxRestoreWrites; ++i)
    PlanValueWrite(*many, RestoreTarget::ExportEntry, 0x10000000, 0x10003000 + 4 * i, 1, 2);
  EXPECT_EQ(many->count, kMaxRestoreWrites);
  EXPECT_EQ(many->leftOut, 1u);
  EXPECT_EQ(many->writes[kMaxRestoreWrites - 1].address, 0x10003000 + 4 * (kMaxRestoreWrites - 1));
}

TEST(RestorePlan, ValuesAreWrittenLittleEndianWhenTheyDiffer) {
  auto plan = EmptyPlan();
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402010, 0x10001230, 0x7C801A28);
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x63080000, 0x630A1234, 0x9DA30000, 0x2350);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402014, 0x7C801A28, 0x7C801A28);
  ASSERT_EQ(plan->count, 2u);
  EXPECT_EQ(plan->leftOut, 0u);
  EXPECT_EQ(plan->writes[0].target, RestoreTarget::ImportSlot);
  EXPECT_EQ(plan->writes[0].address, 0x00402010u);
  EXPECT_EQ(Before(*plan, plan->writes[0]), (Bytes{0x30, 0x12, 0x00, 0x10}));
  EXPECT_EQ(After(*plan, plan->writes[0]), (Bytes{0x28, 0x1A, 0x80, 0x7C}));
  EXPECT_EQ(plan->writes[1].target, RestoreTarget::ExportEntry);
  EXPECT_EQ(plan->writes[1].base, 0x63080000u);
  EXPECT_EQ(Before(*plan, plan->writes[1]), (Bytes{0x00, 0x00, 0xA3, 0x9D}));
  EXPECT_EQ(After(*plan, plan->writes[1]), (Bytes{0x50, 0x23, 0x00, 0x00}));
}

TEST(RestorePlan, CountsPlacesBytesAndModules) {
  auto plan = EmptyPlan();
  EXPECT_EQ(CountRestorePlan(*plan).modules, 0u);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402010, 1, 2);
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x63080000, 0x630A1234, 1, 2);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402014, 1, 2);
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x77000000, 0x77001000, 1, 2);
  plan->leftOut = 5;
  const RestoreCounts counts = CountRestorePlan(*plan);
  EXPECT_EQ(counts.places, 4u);
  EXPECT_EQ(counts.bytes, 16u);
  EXPECT_EQ(counts.modules, 3u); // the first module's writes are not next to each other
  EXPECT_EQ(counts.leftOut, 5u);
}

// The debugger as a test scripts it: what the debuggee holds at a place (what the search found
// there where nothing is scripted), how many bytes it writes at an address (all of them where
// nothing is scripted), what it was handed, and the modules' paths.
class ScriptedRestoreHost : public RestoreHost {
public:
  explicit ScriptedRestoreHost(const RestorePlan& plan) : plan_(plan) {}

  std::map<uint64_t, Bytes> holds;     // address -> what the debuggee holds there now
  std::set<uint64_t> unreadable;       // addresses the debugger cannot read now
  std::map<uint64_t, uint32_t> writes; // address -> bytes the debugger says it wrote
  std::vector<std::pair<uint64_t, Bytes>> handed;

  bool Read(uint64_t address, uint8_t* out, uint32_t size) override {
    if (unreadable.count(address) != 0) return false;
    const auto held = holds.find(address);
    if (held != holds.end()) {
      std::copy(held->second.begin(), held->second.begin() + size, out);
      return true;
    }
    for (uint32_t i = 0; i < plan_.count; ++i) {
      if (plan_.writes[i].address != address) continue;
      std::copy(BytesBefore(plan_, plan_.writes[i]), BytesBefore(plan_, plan_.writes[i]) + size, out);
      return true;
    }
    return false;
  }

  uint32_t Write(uint64_t address, const uint8_t* bytes, uint32_t size) override {
    handed.emplace_back(address, Bytes(bytes, bytes + size));
    const auto scripted = writes.find(address);
    return scripted == writes.end() ? size : scripted->second;
  }
  const char* PathOf(uint64_t base) override {
    return base == 0x00400000 ? "c:\\app\\test.exe" : base == 0x63080000 ? "c:\\app\\zlib1.dll" : kWidePath;
  }

private:
  const RestorePlan& plan_;
};

// A refused write and a short one get their lines, and the places after them are still written.
TEST(RestorePlan, RunWritesEveryPlaceAndCountsWhatWasWritten) {
  auto plan = EmptyPlan();
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402010, 0x10001230, 0x7C801A28);
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x63080000, 0x630A1234, 0x9DA30000, 0x2350);
  PlanValueWrite(*plan, RestoreTarget::ExportEntry, 0x63080000, 0x630A1238, 0x9DA30010, 0x2400);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402014, 0x10001240, 0x7C802000);
  plan->leftOut = 1;
  ScriptedRestoreHost host(*plan);
  host.writes[0x630A1234] = 0;
  host.writes[0x630A1238] = 3;
  RecordingSink sink;
  sink.scope.module.pid = 260;
  const RestoreTotals totals = RunRestore(*plan, host, sink);

  ASSERT_EQ(host.handed.size(), 4u);
  EXPECT_EQ(host.handed[0], (std::pair<uint64_t, Bytes>{0x00402010, {0x28, 0x1A, 0x80, 0x7C}}));
  EXPECT_EQ(host.handed[3], (std::pair<uint64_t, Bytes>{0x00402014, {0x00, 0x20, 0x80, 0x7C}}));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{
                            "Restored - [0x00402010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C",
                            "Restore fail - [0x630A1234] export entry, 4 bytes: 00 00 A3 9D -> 50 23 00 00, the "
                            "debugger wrote 0 of 4",
                            "Restore fail - [0x630A1238] export entry, 4 bytes: 10 00 A3 9D -> 00 24 00 00, the "
                            "debugger wrote 3 of 4",
                            "Restored - [0x00402014] import slot, 4 bytes: 40 12 00 10 -> 00 20 80 7C",
                            "Restore - 2 places, 8 bytes in 1 module written, 2 failed, 1 left out",
                        }));
  // Every line in the log window too, at its place; the closing one at no place.
  EXPECT_EQ(sink.shownAt, (std::vector<uint64_t>{0x00402010, 0x630A1234, 0x630A1238, 0x00402014, 0}));
  // Each place's record says what its line says, about the place's module.
  std::string text;
  for (const std::string& record : sink.records) text += record;
  const std::vector<JsonLine> records = ReadJsonLines(text);
  ASSERT_EQ(records.size(), 5u);
  const std::pair<const char*, const char*> places[] = {
      {"0x00402010", "4"}, {"0x630A1234", "0"}, {"0x630A1238", "3"}, {"0x00402014", "4"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].Value("record"), "restored");
    EXPECT_EQ(records[i].Value("address"), places[i].first);
    EXPECT_EQ(records[i].Value("written"), places[i].second);
    EXPECT_EQ(records[i].Value("pid"), "260");
  }
  EXPECT_EQ(records[0].Value("module"), "c:\\app\\test.exe");
  EXPECT_EQ(records[1].Value("module"), "c:\\app\\zlib1.dll");
  EXPECT_EQ(records[1].Value("base"), "0x63080000");
  EXPECT_EQ(records[4].Value("record"), "restore");
  EXPECT_EQ(records[4].Value("failed"), "2");
  EXPECT_EQ(totals.places, 2u);
  EXPECT_EQ(totals.bytes, 8u);
  EXPECT_EQ(totals.modules, 1u); // none of the second module's places was written whole
  EXPECT_EQ(totals.failed, 2u);
  EXPECT_EQ(totals.leftOut, 1u);
}

// A place the debuggee changed after the search (unhooked, or hooked anew) is not written over:
// the file's bytes go only where memory still holds what the search compared.
TEST(RestorePlan, RunWritesNoPlaceThatChangedSinceTheSearch) {
  auto plan = EmptyPlan();
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402010, 0x10001230, 0x7C801A28);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402014, 0x10001240, 0x7C802000);
  PlanValueWrite(*plan, RestoreTarget::ImportSlot, 0x00400000, 0x00402018, 0x10001250, 0x7C803000);
  ScriptedRestoreHost host(*plan);
  host.holds[0x00402010] = {0x28, 0x1A, 0x80, 0x7C}; // put back by the debuggee itself
  host.unreadable.insert(0x00402018);                // unmapped since
  RecordingSink sink;
  const RestoreTotals totals = RunRestore(*plan, host, sink);

  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].first, 0x00402014u);
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{
                "Restore fail - [0x00402010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C, changed since the "
                "search, not written",
                "Restored - [0x00402014] import slot, 4 bytes: 40 12 00 10 -> 00 20 80 7C",
                "Restore fail - [0x00402018] import slot, 4 bytes: 50 12 00 10 -> 00 30 80 7C, changed since the "
                "search, not written",
                "Restore - 1 place, 4 bytes in 1 module written, 2 failed",
            }));
  std::string text;
  for (const std::string& record : sink.records) text += record;
  const std::vector<JsonLine> records = ReadJsonLines(text);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Value("changed"), "true");
  EXPECT_EQ(records[0].Value("ok"), "false");
  EXPECT_EQ(records[0].Value("written"), "0");
  EXPECT_EQ(records[1].Value("changed"), "<missing>");
  EXPECT_EQ(totals.failed, 2u);
}

// An import slot found leading elsewhere, as the search of a debuggee of either width tells it:
// the slot is as wide as the debuggee's pointers, so its whole value goes back, and the line and
// the record give the address in the debuggee's form.
class RestoreInWidth : public InWidth {};

TEST_P(RestoreInWidth, ARedirectedSlotGoesBackWithAllItsBytes) {
  const bool wide = GetParam() == CodeWidth::Bits64;
  const uint64_t base = wide ? 0x7FF812340000ull : kBase;
  TableFinding slot;
  slot.hasEntry = true;
  slot.address = base + 0x6010;
  slot.function = "kernel32.dll!CreateFileA";
  slot.hasDestination = true;
  slot.destination = wide ? 0x7FF710001230ull : 0x10001230;
  slot.owner = "hookdll.dll!MyCreateFile";
  slot.hasExpected = true;
  slot.expected = wide ? 0x7FF87C801A28ull : 0x7C801A28;

  auto plan = EmptyPlan();
  RecordingSink search;
  RestorePlanner planner(plan.get(), base, search);
  planner.Write(Finding::Iat(slot));
  ASSERT_EQ(plan->count, 1u);
  const Bytes before = wide ? Bytes{0x30, 0x12, 0x00, 0x10, 0xF7, 0x7F, 0x00, 0x00} : Bytes{0x30, 0x12, 0x00, 0x10};
  const Bytes after = wide ? Bytes{0x28, 0x1A, 0x80, 0x7C, 0xF8, 0x7F, 0x00, 0x00} : Bytes{0x28, 0x1A, 0x80, 0x7C};
  EXPECT_EQ(Before(*plan, plan->writes[0]), before);
  EXPECT_EQ(After(*plan, plan->writes[0]), after);

  ScriptedRestoreHost host(*plan);
  RecordingSink sink;
  const RestoreTotals totals = RunRestore(*plan, host, sink);
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0], (std::pair<uint64_t, Bytes>{base + 0x6010, after}));
  EXPECT_EQ(totals.bytes, after.size());
  const std::vector<std::string> lines =
      wide ? std::vector<std::string>{"Restored - [0x00007FF812346010] import slot, 8 bytes: 30 12 00 10 F7 7F 00 00 "
                                      "-> 28 1A 80 7C F8 7F 00 00",
                                      "Restore - 1 place, 8 bytes in 1 module written, 0 failed"}
           : std::vector<std::string>{"Restored - [0x63086010] import slot, 4 bytes: 30 12 00 10 -> 28 1A 80 7C",
                                      "Restore - 1 place, 4 bytes in 1 module written, 0 failed"};
  EXPECT_EQ(sink.lines, lines);
  EXPECT_EQ(sink.shownAt, (std::vector<uint64_t>{base + 0x6010, 0}));
  std::string text;
  for (const std::string& record : sink.records) text += record;
  const std::vector<JsonLine> records = ReadJsonLines(text);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Value("record"), "restored");
  EXPECT_EQ(records[0].Value("address"), wide ? "0x00007FF812346010" : "0x63086010");
  EXPECT_EQ(records[0].Value("base"), wide ? "0x00007FF812340000" : "0x63080000");
  EXPECT_EQ(records[0].Value("module"), wide ? kWidePath : "c:\\app\\zlib1.dll");
  EXPECT_EQ(records[0].Value("written"), wide ? "8" : "4");
}

INSTANTIATE_FOR_BOTH_WIDTHS(RestoreInWidth);

TEST(RestorePlan, AnEmptyPlanWritesOnlyItsClosingLine) {
  auto plan = EmptyPlan();
  ScriptedRestoreHost host(*plan);
  RecordingSink sink;
  const RestoreTotals totals = RunRestore(*plan, host, sink);
  EXPECT_TRUE(host.handed.empty());
  EXPECT_EQ(sink.lines, std::vector<std::string>{"Restore - 0 places, 0 bytes in 0 modules written, 0 failed"});
  EXPECT_EQ(totals.places + totals.failed + totals.modules, 0u);
}

} // namespace
