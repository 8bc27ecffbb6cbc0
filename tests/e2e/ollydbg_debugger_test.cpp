// The debugger seam over the OllyDbg services, against the stand-in host: what each question
// becomes in the host's terms (read and write modes, status, values, highlight), the texts and
// lengths it hands back, and that what the host's 32 bits cannot say is never asked.
#include "host/ollydbg/ollydbg_debugger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/standin/process/module_snapshots.h"
#include "tests/standin/services/standin_host.h"

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint32_t kBase = 0x10000000;
constexpr uint64_t kBeyond32Bits = 0x100000000ull;

standin::ScriptedProcess OneModule() {
  std::vector<uint8_t> image(2 * kPage, 0x90);
  image[0] = 0x4D;
  return {4321, {{"C:\\Scripted\\One.dll", kBase, image}}, {}};
}

TEST(OllyDbgDebugger, GivesTheHostsRecordOfTheModuleHoldingAnAddress) {
  standin::Host host;
  host.UseScriptedProcess(OneModule());
  OllyDbgDebugger debugger;
  DebuggerModule module;
  ASSERT_TRUE(debugger.FindModule(kBase + kPage + 7, &module));
  EXPECT_EQ(module.base, kBase);
  EXPECT_EQ(module.size, 2 * kPage);
  EXPECT_EQ(std::string(module.path), "c:\\scripted\\one.dll");

  EXPECT_FALSE(debugger.FindModule(kBase + 2 * kPage, &module));
  EXPECT_EQ(module.base, 0u);
  EXPECT_EQ(std::string(module.path), "");
}

TEST(OllyDbgDebugger, AsksNothingTheHostsAddressesCannotSay) {
  standin::Host host;
  host.UseScriptedProcess(OneModule());
  OllyDbgDebugger debugger;
  uint8_t bytes[4] = {};
  DebuggerModule module;
  InstructionText text;
  const struct {
    const char* name;
    std::function<uint64_t()> call;
  } cases[] = {
      {"find beyond", [&] { return uint64_t{debugger.FindModule(kBeyond32Bits + kBase, &module)}; }},
      {"read beyond", [&] { return debugger.ReadMemory(bytes, kBeyond32Bits + kBase, sizeof bytes); }},
      {"read too much", [&] { return debugger.ReadMemory(bytes, kBase, kBeyond32Bits); }},
      {"read across 2^32", [&] { return debugger.ReadMemory(bytes, kBeyond32Bits - 2, sizeof bytes); }},
      {"write across 2^32", [&] { return debugger.WriteMemory(bytes, kBeyond32Bits - 2, sizeof bytes); }},
      {"write beyond", [&] { return debugger.WriteMemory(bytes, kBeyond32Bits + kBase, sizeof bytes); }},
      {"disassemble beyond",
       [&] { return uint64_t{debugger.Disassemble(bytes, sizeof bytes, kBeyond32Bits + kBase, &text)}; }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), 0u) << c.name;
  EXPECT_TRUE(host.ServiceCalls().empty());
  EXPECT_TRUE(host.Writes().empty());
}

TEST(OllyDbgDebugger, ReadsUnderTheHostsBreakpointsAndWritesKeepThemRight) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32");
  const auto& patch = host.Debuggee().patches.at(0);
  host.SetBreakpoint(patch.address);
  OllyDbgDebugger debugger;

  std::vector<uint8_t> read(patch.after.size());
  EXPECT_TRUE(debugger.ReadWhole(read.data(), patch.address, read.size()));
  EXPECT_EQ(read, patch.after);

  EXPECT_EQ(debugger.WriteMemory(patch.before.data(), patch.address, patch.before.size()), patch.before.size());
  ASSERT_EQ(host.Writes().size(), 1u);
  const int keepBreakpointsSilentlyDropAnalysis = host_abi::kWriteRestore | host_abi::kWriteSilent |
                                                  host_abi::kWriteDropAnalysis;
  EXPECT_EQ(host.Writes()[0].mode, keepBreakpointsSilentlyDropAnalysis);
  EXPECT_TRUE(debugger.ReadWhole(read.data(), patch.address, read.size()));
  EXPECT_EQ(read, patch.before);
}

TEST(OllyDbgDebugger, GivesTheDebuggeesProcessAndWhetherItIsPaused) {
  standin::Host host;
  OllyDbgDebugger debugger;
  EXPECT_EQ(debugger.ProcessHandle(), nullptr);
  EXPECT_EQ(debugger.ProcessId(), 0u);
  EXPECT_FALSE(debugger.Paused());

  host.UseScriptedProcess(OneModule());
  EXPECT_EQ(debugger.ProcessHandle(),
            reinterpret_cast<void*>(uintptr_t{standin::ModuleSnapshots::kScriptedProcessHandle}));
  EXPECT_EQ(debugger.ProcessId(), 4321u);
  EXPECT_TRUE(debugger.Paused());
  host.SetStatus(host_abi::kStatusRunning);
  EXPECT_FALSE(debugger.Paused());
}

TEST(OllyDbgDebugger, DisassemblesIntoTheThreeTextsAndGivesTheLength) {
  standin::Host host;
  host.ScriptDisasm(0x401000, {"E8:12 34567890", "CALL SOMEWHERE", "a comment"});
  OllyDbgDebugger debugger;
  const uint8_t code[16] = {0xE8, 0x12, 0x34, 0x56, 0x78, 0x90};
  InstructionText text;
  EXPECT_EQ(debugger.Disassemble(code, sizeof code, 0x401000, &text), 6u);
  EXPECT_EQ(std::string(text.dump), "E8:12 34567890");
  EXPECT_EQ(std::string(text.result), "CALL SOMEWHERE");
  EXPECT_EQ(std::string(text.comment), "a comment");
}

TEST(OllyDbgDebugger, LogsLinesAsTheyAreAtTheirAddresses) {
  standin::Host host;
  OllyDbgDebugger debugger;
  debugger.Log(0x401000, true, "Hook - 100% of it at %s");
  debugger.Log(0, false, "plain");
  const std::vector<standin::HostLogLine> lines = host.HostLog();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].address, 0x401000u);
  EXPECT_EQ(lines[0].highlight, 1);
  EXPECT_EQ(lines[0].text, "Hook - 100% of it at %s");
  EXPECT_EQ(lines[1].address, 0u);
  EXPECT_EQ(lines[1].highlight, 0);
  EXPECT_EQ(lines[1].text, "plain");
}

} // namespace
