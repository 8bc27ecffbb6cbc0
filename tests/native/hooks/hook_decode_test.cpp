#include "core/hooks/hook_decode.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/scripted/scripted_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAt = 0x7C80AE30;

// The debuggee: a pointer at 0x00403000, a long jump at 0x7C80AE2B (a hot patch's, just above
// kAt) and a plain instruction at 0x7C80AE50.
ScriptedMemory Debuggee() {
  ScriptedMemory memory;
  memory.Map(0x00403000, {0x00, 0x00, 0xA3, 0x00});
  memory.Map(0x7C80AE2B, {0xE9, 0xD0, 0x51, 0x22, 0x84, 0xEB, 0xF9}); // JMP 00A30000
  memory.Map(0x7C80AE50, {0x55, 0x8B, 0xEC, 0x90, 0x90});
  memory.Map(0xFFFFFFF0, Bytes(16, 0xE9));
  return memory;
}

// "KIND -> destination" (or "KIND"), then " hot F" for a hot patch.
std::string Decode(const Bytes& bytes, uint32_t at = kAt) {
  ScriptedMemory memory = Debuggee();
  const HookDecode d = DecodeHook(at, bytes.data(), static_cast<uint32_t>(bytes.size()), memory);
  char text[80];
  std::snprintf(text, sizeof text, "%s", HookKindText(d.kind));
  std::string out = text;
  if (d.hasDestination) {
    std::snprintf(text, sizeof text, " -> %08X", d.destination);
    out += text;
  }
  if (d.hotPatch) {
    std::snprintf(text, sizeof text, " hot %08X", d.function);
    out += text;
  }
  return out;
}

TEST(DecodeHook, KindsAndDestinations) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* decoded;
  };
  const Case cases[] = {
      {"jump rel32", {0xE9, 0xCB, 0x51, 0x22, 0x84}, "JMP -> 00A30000"},
      {"jump rel32 backwards", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, "JMP -> 7C80AE30"},
      {"call rel32", {0xE8, 0x00, 0x00, 0x00, 0x00}, "CALL -> 7C80AE35"},
      {"jump through a readable pointer", {0xFF, 0x25, 0x00, 0x30, 0x40, 0x00}, "JMP [ptr] -> 00A30000"},
      {"jump through an unreadable pointer", {0xFF, 0x25, 0x00, 0x50, 0x40, 0x00}, "JMP [ptr]"},
      {"jump through a pointer at the top", {0xFF, 0x25, 0xFE, 0xFF, 0xFF, 0xFF}, "JMP [ptr]"},
      {"push and return", {0x68, 0x00, 0x00, 0xA3, 0x00, 0xC3}, "PUSH/RETN -> 00A30000"},
      {"push without the return", {0x68, 0x00, 0x00, 0xA3, 0x00, 0x90}, "patch"},
      {"move and jump, EAX", {0xB8, 0x00, 0x00, 0xA3, 0x00, 0xFF, 0xE0}, "MOV/JMP reg -> 00A30000"},
      {"move and jump, EDI", {0xBF, 0x00, 0x00, 0xA3, 0x00, 0xFF, 0xE7}, "MOV/JMP reg -> 00A30000"},
      {"move and call, ESI", {0xBE, 0x00, 0x00, 0xA3, 0x00, 0xFF, 0xD6}, "MOV/CALL reg -> 00A30000"},
      {"move to one register, jump through another", {0xB8, 0x00, 0x00, 0xA3, 0x00, 0xFF, 0xE1}, "patch"},
      {"breakpoint", {0xCC}, "INT3"},
      {"return", {0xC3}, "RETN"},
      {"return and pop", {0xC2, 0x04, 0x00}, "RETN"},
      {"short jump into a long jump", {0xEB, 0xF9}, "JMP -> 00A30000"},
      {"short jump elsewhere", {0xEB, 0x1E}, "JMP -> 7C80AE50"},
      {"short jump to unreadable memory", {0xEB, 0x7F}, "JMP -> 7C80AEB1"},
      {"hot patch: long jump above, short jump back",
       {0xE9, 0xD0, 0x51, 0x22, 0x84, 0xEB, 0xF9},
       "JMP -> 00A30005 hot 7C80AE35"},
      {"a long jump followed by another short jump", {0xE9, 0xD0, 0x51, 0x22, 0x84, 0xEB, 0xF8}, "JMP -> 00A30005"},
      {"anything else", {0x90, 0x90}, "patch"},
      {"nothing", {}, "patch"},
      {"jump cut short", {0xE9, 0x01, 0x02, 0x03}, "patch"},
      {"pointer jump cut short", {0xFF, 0x25, 0x00, 0x30, 0x40}, "patch"},
      {"return and pop cut short", {0xC2, 0x04}, "patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.decoded) << c.what;
}

TEST(DecodeHook, TargetsWrapAsTheProcessorsDo) {
  EXPECT_EQ(Decode({0xE9, 0x10, 0x00, 0x00, 0x00}, 0xFFFFFFF0), "JMP -> 00000005");
  // A short jump to the top: the long jump it would follow passes 2^32 and is not read.
  EXPECT_EQ(Decode({0xEB, 0x0D}, 0xFFFFFFF0), "JMP -> FFFFFFFF");
}

} // namespace
