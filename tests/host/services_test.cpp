// The services that the plug-in's restoring and table checks will call, and the test's hold on
// them: the process handle, writes (breakpoints kept, refused or cut where a test says), the
// status, reads cut short, and the log lines' addresses.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module_snapshots.h"
#include "standin_host.h"

namespace {

using standin::DebuggeeReport;
using host_abi::kWriteRestore;

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kScriptedBase = 0x10000000;

std::vector<uint8_t> Read(uint32_t address, uint32_t size, int mode) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(HostReadMemory(bytes.data(), address, size, mode), size) << std::hex << address;
  return bytes;
}

HANDLE ProcessHandle() {
  return reinterpret_cast<HANDLE>(uintptr_t{HostGetValue(host_abi::kValueProcessHandle)});
}

DWORD Protection(uint32_t address) {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQueryEx(ProcessHandle(), reinterpret_cast<const void*>(uintptr_t{address}), &region, sizeof region);
  return region.Protect;
}

// Two pages of a module; the second cannot be read.
standin::ScriptedProcess TwoPages() {
  std::vector<uint8_t> image(2 * kPage);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  return {4321, {{"C:\\scripted.dll", kScriptedBase, image}}, {kScriptedBase + kPage}};
}

TEST(ProcessHandle, IsTheHostsOwnHandleOfTheDebuggee) {
  standin::Host host;
  EXPECT_EQ(HostGetValue(host_abi::kValueProcessHandle), 0u);
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32");
  const DebuggeeReport::Patch& patch = host.Debuggee().patches.at(0);

  HANDLE process = ProcessHandle();
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(ProcessHandle(), process);
  EXPECT_EQ(GetProcessId(process), host.Debuggee().processId);
  std::vector<uint8_t> bytes(patch.after.size());
  SIZE_T read = 0;
  EXPECT_TRUE(ReadProcessMemory(process, reinterpret_cast<const void*>(uintptr_t{patch.address}), bytes.data(),
                                bytes.size(), &read));
  EXPECT_EQ(bytes, patch.after);

  host.UseScriptedProcess(TwoPages());
  // No handle of the system's: only the stand-in's view of a scripted process answers for it.
  EXPECT_EQ(HostGetValue(host_abi::kValueProcessHandle), standin::ModuleSnapshots::kScriptedProcessHandle);
  EXPECT_EQ(HostGetValue(host_abi::kValueProcessId), 4321u);
}

class WriteMemory : public testing::Test {
protected:
  void SetUp() override {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32");
    patch_ = host_.Debuggee().patches.at(0);
  }

  // The hook's place as it is now.
  std::vector<uint8_t> Hooked() { return Read(patch_.address, 5, 0); }
  uint32_t Restore(uint32_t offset, uint32_t size, int mode) {
    return HostWriteMemory(patch_.before.data() + offset, patch_.address + offset, size, mode);
  }
  // The first `count` bytes as they were before the hook, the rest as the hook left them.
  std::vector<uint8_t> RestoredUpTo(size_t count) {
    std::vector<uint8_t> bytes = patch_.after;
    std::copy(patch_.before.begin(), patch_.before.begin() + count, bytes.begin());
    return bytes;
  }

  standin::Host host_;
  DebuggeeReport::Patch patch_;
};

TEST_F(WriteMemory, PutsBytesIntoCodeAndKeepsItsProtection) {
  const DWORD protection = Protection(patch_.address);
  EXPECT_EQ(protection, static_cast<DWORD>(PAGE_EXECUTE_READ));
  const int mode = host_abi::kWriteSilent | host_abi::kWriteDropAnalysis;

  EXPECT_EQ(Restore(0, 5, mode), 5u);
  EXPECT_EQ(Hooked(), patch_.before);
  EXPECT_EQ(Protection(patch_.address), protection);
  std::vector<standin::WriteCall> writes = host_.Writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, patch_.address);
  EXPECT_EQ(writes[0].size, 5u);
  EXPECT_EQ(writes[0].mode, mode);
  EXPECT_EQ(writes[0].bytes, patch_.before);
  EXPECT_EQ(writes[0].written, 5u);
  std::vector<standin::ServiceCall> calls = host_.ServiceCalls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const standin::ServiceCall& call) { return call.service == standin::Service::WriteMemory; }),
            1);
}

TEST_F(WriteMemory, CrossesIntoTheNextPage) {
  const uint32_t at = host_.Debuggee().moduleBase + 2 * kPage - 2; // inside zlib1's code
  std::vector<uint8_t> bytes = Read(at, 4, 0);
  for (uint8_t& byte : bytes) byte ^= 0xFF;
  EXPECT_EQ(HostWriteMemory(bytes.data(), at, 4, 0), 4u);
  EXPECT_EQ(Read(at, 4, 0), bytes);
}

TEST_F(WriteMemory, RestoreModeKeepsABreakpointAndSavesTheNewByte) {
  host_.SetBreakpoint(patch_.address + 1);
  EXPECT_EQ(Restore(0, 5, kWriteRestore), 5u);
  std::vector<uint8_t> withBreakpoint = patch_.before;
  withBreakpoint[1] = 0xCC;
  EXPECT_EQ(Hooked(), withBreakpoint);
  EXPECT_EQ(Read(patch_.address, 5, host_abi::kReadSkipBreakpoints), patch_.before);
}

TEST_F(WriteMemory, OtherModesWriteOverABreakpointWhoseSavedByteGoesStale) {
  host_.SetBreakpoint(patch_.address + 1);
  EXPECT_EQ(Restore(0, 5, 0), 5u);
  EXPECT_EQ(Hooked(), patch_.before);
  std::vector<uint8_t> asTheHostRestoresIt = patch_.before;
  asTheHostRestoresIt[1] = patch_.after[1];
  EXPECT_EQ(Read(patch_.address, 5, host_abi::kReadSkipBreakpoints), asTheHostRestoresIt);
}

TEST_F(WriteMemory, RefusedWriteWritesNothing) {
  host_.RefuseWritesAt(patch_.address + 4);
  EXPECT_EQ(Restore(0, 5, kWriteRestore), 0u);
  EXPECT_EQ(Hooked(), patch_.after);
  EXPECT_EQ(Restore(0, 4, kWriteRestore), 4u); // the refused address lies beyond this one
  EXPECT_EQ(Hooked(), RestoredUpTo(4));
  std::vector<standin::WriteCall> writes = host_.Writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].written, 0u);
  EXPECT_EQ(writes[0].bytes, patch_.before);
}

TEST_F(WriteMemory, CutWriteWritesTheBytesBeforeTheCut) {
  host_.CutWritesAt(patch_.address + 2);
  EXPECT_EQ(Restore(2, 3, kWriteRestore), 0u); // the cut is where it starts
  EXPECT_EQ(Hooked(), patch_.after);
  EXPECT_EQ(Restore(0, 5, kWriteRestore), 2u);
  EXPECT_EQ(Hooked(), RestoredUpTo(2));
  EXPECT_EQ(host_.Writes().back().written, 2u);
}

TEST(WriteMemoryElsewhere, ScriptedMemoryUpToTheUnreadablePageAndNothingWithoutAProcess) {
  standin::Host host;
  const uint8_t bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(HostWriteMemory(bytes, kScriptedBase, 4, 0), 0u);
  host.UseScriptedProcess(TwoPages());
  EXPECT_EQ(HostWriteMemory(bytes, kScriptedBase + kPage - 2, 4, 0), 2u);
  EXPECT_EQ(Read(kScriptedBase + kPage - 2, 2, 0), (std::vector<uint8_t>{0xDE, 0xAD}));
  EXPECT_EQ(HostWriteMemory(nullptr, kScriptedBase, 4, 0), 0u);
  std::vector<standin::WriteCall> writes = host.Writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].written, 0u);
  EXPECT_EQ(writes[1].written, 2u);
  EXPECT_TRUE(writes[2].bytes.empty());
}

TEST(ShortReads, AReadThatHoldsTheCutDeliversTheBytesBeforeIt) {
  standin::Host host;
  host.UseScriptedProcess(TwoPages());
  host.CutReadsAt(kScriptedBase + 0x10);

  std::vector<uint8_t> bytes(0x20, 0xEE);
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase, 0x20, 0), 0x10u);
  EXPECT_EQ(bytes[0x0F], 0x0F);
  EXPECT_EQ(bytes[0x10], 0xEE); // the caller's byte
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase + 0x10, 4, 0), 0u);
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase + 0x11, 4, 0), 4u);
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase, 0x10, 0), 0x10u);
}

TEST(HostStatus, FollowsTheDebuggeeUnlessTheTestSetsIt) {
  standin::Host host;
  EXPECT_EQ(HostGetStatus(), host_abi::kStatusNone);
  host.UseScriptedProcess(TwoPages());
  EXPECT_EQ(HostGetStatus(), host_abi::kStatusStopped);
  host.SetStatus(host_abi::kStatusRunning);
  EXPECT_EQ(HostGetStatus(), host_abi::kStatusRunning);
  host.UseScriptedProcess(TwoPages()); // another debuggee starts stopped
  EXPECT_EQ(HostGetStatus(), host_abi::kStatusStopped);
  host.SetStatus(host_abi::kStatusRunning);
  host.StopDebugging();
  EXPECT_EQ(HostGetStatus(), host_abi::kStatusNone);
}

TEST(HostLog, KeepsEachLinesAddressAndHighlight) {
  standin::Host host;
  HostAddToList(0x63082350, 1, "%s", "hook at crc32");
  HostAddToList(0, 0, "%s", "plain");
  std::vector<standin::HostLogLine> log = host.HostLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].address, 0x63082350u);
  EXPECT_EQ(log[0].highlight, 1);
  EXPECT_EQ(log[0].text, "hook at crc32");
  EXPECT_EQ(log[1].address, 0u);
  EXPECT_EQ(log[1].highlight, 0);
}

} // namespace
