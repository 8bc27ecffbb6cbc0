#include "core/restore/restore_planner.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/recording_sink.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBase = 0x63080000;

Bytes After(const RestorePlan& plan, const RestoreWrite& write) {
  return Bytes(BytesAfter(plan, write), BytesAfter(plan, write) + write.length);
}

// An import slot that leads elsewhere, where the loader put 0x7C801A28.
TableFinding Redirected(uint32_t address) {
  TableFinding slot;
  slot.hasEntry = true;
  slot.address = address;
  slot.function = "kernel32.dll!CreateFileA";
  slot.hasDestination = true;
  slot.destination = 0x10001230;
  slot.owner = "hookdll.dll!MyCreateFile";
  slot.hasExpected = true;
  slot.expected = 0x7C801A28;
  return slot;
}

// The writes come in the order of what was found: a stretch's changed runs, then the slots and
// entries as their findings pass; every finding passes on, planned or not.
TEST(RestorePlanner, PlansWhatTheSearchFoundAndPassesItOn) {
  // A stretch of 0x40 bytes at kBase + 0x1000 from file offset 0x400, two runs changed.
  Bytes file(0x440);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(0x10 + i % 0x60);
  Bytes memory(file.begin() + 0x400, file.end());
  memory[0x10] = 0xE9;
  memory[0x11] = 0x00; // a zero place: no Diff line lists it, yet it goes back
  memory[0x30] = 0xCC;
  const ScanPlan stretch{kBase + 0x1000, 0x400, 0x40, 0x40, false};

  TableFinding slot = Redirected(kBase + 0x6010);
  TableFinding entry = Redirected(kBase + 0x21234);
  entry.destination = 0x00A30000;
  entry.expected = kBase + 0x2350;
  TableFinding notChecked = Redirected(kBase + 0x6014);
  notChecked.hasDestination = false;
  notChecked.hasExpected = false;
  notChecked.reason = "forwarder loop";
  TableFinding noExpected = Redirected(kBase + 0x6018); // a module not loaded under its name
  noExpected.hasExpected = false;

  auto plan = std::make_unique<RestorePlan>();
  RecordingSink log;
  RestorePlanner planner(plan.get(), kBase, log);
  planner.PlanStretch(stretch, ByteView{file.data(), 0x440}, ByteView{memory.data(), 0x40});
  planner.Write(Finding::Iat(slot));
  planner.Write(Finding::Iat(notChecked));
  planner.Write(Finding::Iat(noExpected));
  planner.Write(ZeroFinding{kBase + 0x1011, 1});
  planner.Write(Finding::Eat(entry));

  ASSERT_EQ(plan->count, 4u);
  EXPECT_EQ(plan->writes[0].address, kBase + 0x1010);
  EXPECT_EQ(After(*plan, plan->writes[0]), (Bytes{file[0x410], file[0x411]}));
  EXPECT_EQ(plan->writes[1].address, kBase + 0x1030);
  EXPECT_EQ(plan->writes[2].target, RestoreTarget::ImportSlot);
  EXPECT_EQ(plan->writes[2].address, kBase + 0x6010);
  EXPECT_EQ(After(*plan, plan->writes[2]), (Bytes{0x28, 0x1A, 0x80, 0x7C}));
  // The export table holds RVAs: the file's goes back over the one memory holds.
  EXPECT_EQ(plan->writes[3].target, RestoreTarget::ExportEntry);
  EXPECT_EQ(plan->writes[3].base, kBase);
  EXPECT_EQ(After(*plan, plan->writes[3]), (Bytes{0x50, 0x23, 0x00, 0x00}));
  EXPECT_EQ(plan->leftOut, 0u);
  EXPECT_EQ(log.kinds, (std::vector<FindingKind>{FindingKind::Iat, FindingKind::Iat, FindingKind::Iat,
                                                 FindingKind::Zero, FindingKind::Eat}));
}

TEST(RestorePlanner, RunsBeyondThePlansRoomAreLeftOut) {
  // Every other byte changed: more runs than a plan holds writes.
  const uint32_t length = 2 * (kMaxRestoreWrites + 3) * 8;
  Bytes file(length, 0x90);
  Bytes memory(length, 0x90);
  for (uint32_t pos = 0; pos < length; pos += 8) memory[pos] = 0xCC;
  const ScanPlan stretch{0x10000000, 0, length, length, false};
  auto plan = std::make_unique<RestorePlan>();
  RecordingSink log;
  RestorePlanner planner(plan.get(), 0x10000000, log);
  planner.PlanStretch(stretch, ByteView{file.data(), length}, ByteView{memory.data(), length});
  EXPECT_EQ(plan->count, kMaxRestoreWrites);
  EXPECT_EQ(plan->leftOut, length / 8 - kMaxRestoreWrites);
}

TEST(RestorePlanner, WithoutAPlanTheFindingsOnlyPassOn) {
  RecordingSink log;
  RestorePlanner planner(nullptr, kBase, log);
  const Bytes bytes(0x10, 0x90);
  const Bytes changed(0x10, 0xCC);
  planner.PlanStretch(ScanPlan{kBase, 0, 0x10, 0x10, false}, ByteView{bytes.data(), 0x10},
                      ByteView{changed.data(), 0x10});
  const TableFinding slot = Redirected(kBase + 0x6010);
  planner.Write(Finding::Iat(slot));
  EXPECT_EQ(log.lines, std::vector<std::string>{
                           "Iat - [0x63086010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile"});
}

} // namespace
