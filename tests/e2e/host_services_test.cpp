// The stand-in host's memory services against a real debuggee and a scripted one: what the
// plug-in's scans will rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/standin/services/standin_host.h"

namespace {

constexpr uint32_t kPage = 0x1000;

// Reads a NUL-terminated string at a fixed offset into the opaque record, so callers assert that
// the record is not null first.
std::string PathIn(const void* record) { return static_cast<const char*>(record) + host_abi::kModulePathOffset; }

// A short read fails the calling test but does not stop it: EXPECT_EQ records the failure and the
// buffer, zero-filled at the start, is still returned.
std::vector<uint8_t> Read(uint32_t address, uint32_t size, int mode) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(HostReadMemory(bytes.data(), address, size, mode), size);
  return bytes;
}

TEST(HostServices, NothingWithoutADebuggee) {
  standin::Host host;
  // A marker value: the refused read below must return 0 and also leave the caller's buffer alone.
  uint8_t byte = 0x5A;
  EXPECT_EQ(HostGetStatus(), 0);
  EXPECT_EQ(HostGetValue(host_abi::kValueProcessId), 0u);
  EXPECT_EQ(HostFindModule(0x401000), nullptr);
  EXPECT_EQ(HostReadMemory(&byte, 0x401000, 1, host_abi::kReadSkipBreakpoints), 0u);
  EXPECT_EQ(byte, 0x5A);
}

TEST(HostServices, ServeTheRealDebuggee) {
  standin::Host host;
  // The two flags come back as two patches in command-line order, so index 0 is the jump and index
  // 1 the poke.
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump crc32 --poke adler32+3");
  const standin::DebuggeeReport& debuggee = host.Debuggee();
  ASSERT_EQ(debuggee.patches.size(), 2u);
  const auto& jump = debuggee.patches[0];
  const auto& poke = debuggee.patches[1];

  EXPECT_NE(HostGetStatus(), 0);
  EXPECT_EQ(HostGetValue(host_abi::kValueProcessId), debuggee.processId);
  void* record = HostFindModule(debuggee.moduleBase);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PathIn(record), Lower(debuggee.modulePath)); // as the debugger keeps paths
  EXPECT_EQ(HostFindModule(jump.address), record);       // the same record, kept by the host
  EXPECT_EQ(HostFindModule(0x10), nullptr);

  // The vectors are equal only if the recorded patch is exactly five bytes, the length of an x86
  // near jump with a 32-bit displacement.
  EXPECT_EQ(Read(jump.address, 5, host_abi::kReadSkipBreakpoints), jump.after);
  // The breakpoint puts an INT3, 0xCC, over the poked byte. The skipping read must still give the
  // debuggee's own byte, while mode 0 shows memory as it stands.
  host.SetBreakpoint(poke.address);
  EXPECT_EQ(Read(poke.address, 1, host_abi::kReadSkipBreakpoints), poke.after);
  EXPECT_EQ(Read(poke.address, 1, 0), std::vector<uint8_t>{0xCC});
}

TEST(HostServices, ElsewhereMovesTheModule) {
  standin::Host host;
  host.StartDebuggee(TEST_DEBUGGEE);
  // Copied out before the second start, because Debuggee() then describes the new process.
  uint32_t usualBase = host.Debuggee().moduleBase;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --elsewhere");
  uint32_t movedBase = host.Debuggee().moduleBase;

  EXPECT_NE(movedBase, usualBase);
  void* record = HostFindModule(movedBase);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(PathIn(record), Lower(host.Debuggee().modulePath));
}

TEST(HostServices, ServeAScriptedProcess) {
  standin::Host host;
  const uint32_t base = 0x10000000;
  // 0x2010 bytes, so the third page is only partly filled. The marks on the first and last byte
  // show that both ends land at the right offsets.
  std::vector<uint8_t> image(2 * kPage + 16, 0x90);
  image[0] = 0x55;
  image.back() = 0x77;
  // Process 1234 has one module, whose path is too long for the record, and its second page,
  // 0x10001000, cannot be read.
  host.UseScriptedProcess({1234, {{std::string(300, 'p'), base, image}}, {base + kPage}});

  EXPECT_EQ(HostGetValue(host_abi::kValueProcessId), 1234u);
  // 0x10002FFF is the last byte of the third page and still belongs to the module; 0x10003000,
  // checked below, does not.
  void* record = HostFindModule(base + 3 * kPage - 1); // the image is padded to whole pages
  ASSERT_NE(record, nullptr);
  // The path is cut one short of the field to leave room for the terminating NUL.
  EXPECT_EQ(PathIn(record), std::string(host_abi::kModulePathSize - 1, 'p'));
  EXPECT_EQ(HostFindModule(base + 3 * kPage), nullptr);

  // The 0xEE fill tells bytes never written from the zeros that pad the last page.
  std::vector<uint8_t> bytes(3 * kPage, 0xEE);
  // The read carries on past the unreadable page and counts only what it delivered: pages one and
  // three, 0x2000 of 0x3000 bytes.
  EXPECT_EQ(HostReadMemory(bytes.data(), base, 3 * kPage, 0), 2 * kPage);
  EXPECT_EQ(bytes[0], 0x55);
  EXPECT_EQ(bytes[kPage], 0xEE); // unreadable page: left as it was
  EXPECT_EQ(bytes[2 * kPage + 15], 0x77);
  EXPECT_EQ(bytes[2 * kPage + 16], 0x00);

  for (const standin::ServiceCall& call : host.ServiceCalls()) EXPECT_EQ(call.threadId, host.UiThreadId());
  // One HostGetValue, two HostFindModule and one HostReadMemory; another service call added above
  // changes this count.
  EXPECT_EQ(host.ServiceCalls().size(), 4u);
}

TEST(HostServices, DisasmFillsTheRecordOrWhatTheTestScripted) {
  standin::Host host;
  // An FS prefix, the opcode A1 and a four-byte address make the 6 bytes returned as the length;
  // the rest of the array is not part of the instruction.
  const uint8_t code[16] = {0x64, 0xA1, 0, 0, 0, 0};
  // Filled with 0xAA so that the empty comment below proves a terminator was written there.
  std::vector<uint8_t> record(host_abi::kDisasmRecordSize, 0xAA);
  auto text = [&](size_t offset) { return std::string(reinterpret_cast<const char*>(&record[offset])); };

  EXPECT_EQ(HostDisasm(code, sizeof code, 0x401000, nullptr, record.data(), host_abi::kDisasmFull, 0), 6u);
  EXPECT_EQ(text(host_abi::kDumpOffset), "64:A1 00000000");
  EXPECT_EQ(text(host_abi::kResultOffset), "MOV EAX,DWORD PTR FS:[0]");
  EXPECT_EQ(text(host_abi::kCommentOffset), "");

  // The scripted text replaces all three fields in the same record while the returned length stays
  // 6. The 400-character comment is cut to the field size less its NUL.
  host.ScriptDisasm(0x401000, {"E8:12 34567890", "CALL SOMEWHERE", std::string(400, 'c')});
  EXPECT_EQ(HostDisasm(code, sizeof code, 0x401000, nullptr, record.data(), host_abi::kDisasmFull, 0), 6u);
  EXPECT_EQ(text(host_abi::kDumpOffset), "E8:12 34567890");
  EXPECT_EQ(text(host_abi::kResultOffset), "CALL SOMEWHERE");
  EXPECT_EQ(text(host_abi::kCommentOffset), std::string(host_abi::kDisasmTextSize - 1, 'c'));
}

} // namespace
