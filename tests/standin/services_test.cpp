// The services that the plug-in's restoring and table checks will call, and the test's hold on
// them: the process handle, writes (breakpoints kept, refused or cut where a test says), the
// status, reads cut short, the log lines' addresses, and the modules the host keeps records of.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/standin/process/module_snapshots.h"
#include "tests/standin/services/standin_host.h"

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

HANDLE ProcessHandle() { return reinterpret_cast<HANDLE>(uintptr_t{HostGetValue(host_abi::kValueProcessHandle)}); }

DWORD Protection(uint32_t address) {
  MEMORY_BASIC_INFORMATION region{};
  VirtualQueryEx(ProcessHandle(), reinterpret_cast<const void*>(uintptr_t{address}), &region, sizeof region);
  return region.Protect;
}

// The instruction text that HostDisasm gives for the debuggee's code at address.
std::string InstructionAt(uint32_t address) {
  std::vector<uint8_t> code = Read(address, 16, host_abi::kReadSkipBreakpoints);
  std::vector<uint8_t> record(host_abi::kDisasmRecordSize);
  HostDisasm(code.data(), 16, address, nullptr, record.data(), host_abi::kDisasmFull, 0);
  return reinterpret_cast<const char*>(&record[host_abi::kResultOffset]);
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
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
  EXPECT_EQ(
      std::count_if(calls.begin(), calls.end(),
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

// The zeros of a view being filled: the read is whole, the page of the address all zeros, once.
// The planned action runs before the read whose range holds its address, and only then.
TEST(ShortReads, AnActionBeforeAReadThereCanMakeItsPageReadAsZerosOnce) {
  standin::Host host;
  host.UseScriptedProcess(TwoPages());
  int actions = 0;
  host.BeforeServiceAt(standin::Service::ReadMemory, kScriptedBase + 0x110, [&] {
    ++actions;
    host.ZeroReadOnceAt(kScriptedBase + 0x110);
  });

  std::vector<uint8_t> bytes(0x20, 0xEE);
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase + 0x80, 0x20, 0), 0x20u);
  EXPECT_EQ(actions, 0);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase + 0x100, 0x20, 0), 0x20u);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>(0x20, 0));
  EXPECT_EQ(HostReadMemory(bytes.data(), kScriptedBase + 0x100, 0x20, 0), 0x20u);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(bytes[0x1F], 0x1F);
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

// The debugger had no record of a module that the debuggee loaded after its start, until its
// modules window was opened; while the switch is on the stand-in answers so, and its disassembly
// names no destination in such a module.
TEST(ModuleRecords, LateModulesHaveNoneWhileTheSwitchIsOn) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --hot-patch compress2 --load-twosect");
  const DebuggeeReport& report = host.Debuggee();
  auto program = std::find_if(report.startModules.begin(), report.startModules.end(), [](const auto& module) {
    return module.path.find("test_debuggee.exe") != std::string::npos;
  });
  ASSERT_NE(program, report.startModules.end());
  const uint32_t twoSect = report.otherModules.at(0).base;
  // The hot patch: a long jump into the program above compress2, a short one back to it.
  const uint32_t longJump = report.patches.at(0).address;
  const uint32_t shortJump = report.patches.at(1).address;
  const uint32_t detour = report.hooks.at(0).destination;
  ASSERT_EQ(longJump + 5, shortJump);

  for (bool unlisted : {true, false}) {
    SCOPED_TRACE(unlisted ? "switch on" : "switch off");
    host.SetLateModulesUnlisted(unlisted);
    const void* record = HostFindModule(program->base);
    ASSERT_NE(record, nullptr);
    const std::string path = static_cast<const char*>(record) + host_abi::kModulePathOffset;
    EXPECT_EQ(path.size(), program->path.size());
    EXPECT_TRUE(std::none_of(path.begin(), path.end(), ::isupper)) << path; // as the debugger keeps it
    EXPECT_EQ(HostFindModule(report.moduleBase) == nullptr, unlisted);
    EXPECT_EQ(HostFindModule(shortJump) == nullptr, unlisted);
    EXPECT_EQ(HostFindModule(twoSect) == nullptr, unlisted);
    EXPECT_EQ(InstructionAt(longJump), "JMP test_debuggee." + Hex8(detour));
    EXPECT_EQ(InstructionAt(shortJump), std::string("JMP SHORT ") + (unlisted ? "" : "zlib1.") + Hex8(longJump));
  }
}

// The debugger's mode 0 gives the length alone, the same as the full mode's, and leaves every
// text empty: over zlib1's code, and at an address whose record a test scripts.
TEST(HostDisasm, LengthModeGivesTheFullModesLengthAndNoText) {
  standin::Host host;
  host.StartDebuggee(TEST_DEBUGGEE);
  const uint32_t code = host.Debuggee().moduleBase + kPage;
  const std::vector<uint8_t> bytes = Read(code, 4 * kPage + 16, host_abi::kReadSkipBreakpoints);
  const uint32_t scripted = code + 2 * kPage;
  host.ScriptDisasm(scripted, {"64:A1 00000000", "MOV EAX,DWORD PTR FS:[0]", "a comment"});
  std::vector<uint8_t> record(host_abi::kDisasmRecordSize);
  auto textsAreEmpty = [&] {
    return record[host_abi::kDumpOffset] == 0 && record[host_abi::kResultOffset] == 0 &&
           record[host_abi::kCommentOffset] == 0;
  };
  size_t instructions = 0;
  for (uint32_t pos = 0; pos < 4 * kPage; ++instructions) {
    const uint32_t address = code + pos;
    const uint32_t full = HostDisasm(&bytes[pos], 16, address, nullptr, record.data(), host_abi::kDisasmFull, 0);
    ASSERT_FALSE(textsAreEmpty()) << std::hex << address;
    std::fill(record.begin(), record.end(), 0xCC);
    EXPECT_EQ(HostDisasm(&bytes[pos], 16, address, nullptr, record.data(), host_abi::kDisasmLength, 0), full)
        << std::hex << address;
    EXPECT_TRUE(textsAreEmpty()) << std::hex << address;
    pos += std::max<uint32_t>(1, full);
  }
  EXPECT_GT(instructions, 1000u);
  std::fill(record.begin(), record.end(), 0xCC);
  EXPECT_EQ(HostDisasm(bytes.data(), 16, scripted, nullptr, record.data(), host_abi::kDisasmLength, 0), 6u);
  EXPECT_TRUE(textsAreEmpty());
}

} // namespace
