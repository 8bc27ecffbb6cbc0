#include "core/hooks/hook_decode.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hooks/hook_follow.h"
#include "tests/native/scripted/scripted_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAt = 0x7C80AE30;
constexpr uint32_t kAt64 = 0x10001000;     // 64-bit code the follower reads
constexpr uint32_t kPointer64 = 0x00407000; // holds 0x00007FFE12340000

// The debuggee: a pointer at 0x00403000, a long jump at 0x7C80AE2B (a hot patch's, just above
// kAt), a plain instruction at 0x7C80AE50 and a 64-bit pointer at kPointer64.
ScriptedMemory Debuggee() {
  ScriptedMemory memory;
  memory.Map(0x00403000, {0x00, 0x00, 0xA3, 0x00});
  memory.Map(kPointer64, {0x00, 0x00, 0x34, 0x12, 0xFE, 0x7F, 0x00, 0x00});
  memory.Map(0x7C80AE2B, {0xE9, 0xD0, 0x51, 0x22, 0x84, 0xEB, 0xF9}); // JMP 00A30000
  memory.Map(0x7C80AE50, {0x55, 0x8B, 0xEC, 0x90, 0x90});
  memory.Map(0xFFFFFFF0, Bytes(16, 0xE9));
  return memory;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
  return text;
}

// "KIND -> destination" (or "KIND"), then " hot F" for a hot patch.
std::string Text(const HookDecode& d) {
  std::string out = HookKindText(d.kind);
  if (d.hasDestination) out += " -> " + Hex(d.destination);
  if (d.hotPatch) out += " hot " + Hex(d.function);
  return out;
}

std::string Decode(const Bytes& bytes, CodeWidth width = CodeWidth::Bits32, uint64_t at = kAt) {
  ScriptedMemory memory = Debuggee();
  return Text(DecodeHook(at, bytes.data(), static_cast<uint32_t>(bytes.size()), width, memory));
}

struct Case {
  const char* what;
  Bytes bytes;
  const char* decoded;
};

// The same bytes, the same kind and destination in 32-bit and 64-bit code.
class DecodeHookInEitherWidth : public testing::TestWithParam<CodeWidth> {};

TEST_P(DecodeHookInEitherWidth, KindsAndDestinations) {
  const Case cases[] = {
      {"jump rel32", {0xE9, 0xCB, 0x51, 0x22, 0x84}, "JMP -> 00A30000"},
      {"jump rel32 backwards", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, "JMP -> 7C80AE30"},
      {"call rel32", {0xE8, 0x00, 0x00, 0x00, 0x00}, "CALL -> 7C80AE35"},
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
      {"a prefixed short jump back is no hot patch", {0xE9, 0xD0, 0x51, 0x22, 0x84, 0x3E, 0xEB, 0xF8},
       "JMP -> 00A30005"},
      {"a prefixed push is followed instead", {0x3E, 0x68, 0x00, 0x00, 0xA3, 0x00, 0xC3}, "patch"},
      {"anything else", {0x90, 0x90}, "patch"},
      {"nothing", {}, "patch"},
      {"jump cut short", {0xE9, 0x01, 0x02, 0x03}, "patch"},
      {"pointer jump cut short", {0xFF, 0x25, 0x00, 0x30, 0x40}, "patch"},
      {"return and pop cut short", {0xC2, 0x04}, "patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, GetParam()), c.decoded) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Widths, DecodeHookInEitherWidth, testing::Values(CodeWidth::Bits32, CodeWidth::Bits64));

// FF 25's pointer lies at an absolute address in 32-bit code.
TEST(DecodeHook, PointersOf32BitCode) {
  const Case cases[] = {
      {"jump through a readable pointer", {0xFF, 0x25, 0x00, 0x30, 0x40, 0x00}, "JMP [ptr] -> 00A30000"},
      {"jump through an unreadable pointer", {0xFF, 0x25, 0x00, 0x50, 0x40, 0x00}, "JMP [ptr]"},
      {"jump through a pointer at the top", {0xFF, 0x25, 0xFE, 0xFF, 0xFF, 0xFF}, "JMP [ptr]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.decoded) << c.what;
}

TEST(DecodeHook, TargetsWrapAsTheProcessorsDo) {
  EXPECT_EQ(Decode({0xE9, 0x10, 0x00, 0x00, 0x00}, CodeWidth::Bits32, 0xFFFFFFF0), "JMP -> 00000005");
  // A short jump to the top: the long jump it would follow passes 2^32 and is not read.
  EXPECT_EQ(Decode({0xEB, 0x0D}, CodeWidth::Bits32, 0xFFFFFFF0), "JMP -> FFFFFFFF");
}

// What a Hook line takes from 64-bit code at kAt64 (or at): the first instruction's kind and
// destination, or, when it is none of them, the patch's bytes followed to their end:
// "KIND -> destination | path".
std::string Explain(const Bytes& bytes, uint64_t at = kAt64) {
  ScriptedMemory memory = Debuggee();
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  const HookDecode decode = DecodeHook(at, bytes.data(), count, CodeWidth::Bits64, memory);
  if (decode.kind != HookKind::Patch) return Text(decode);
  memory.Map(static_cast<uint32_t>(at), bytes);
  const FollowedHook followed = FollowHook(at, at + count, CodeWidth::Bits64, memory);
  std::string out = followed.kind;
  if (followed.hasDestination) out += " -> " + Hex(followed.destination);
  if (followed.path[0] != '\0') out += std::string(" | ") + followed.path;
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Le(uint64_t value, int size) {
  Bytes out;
  for (int k = 0; k < size; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
  return out;
}

// A displacement from the end of an instruction of length bytes at kAt64 to target.
Bytes RipTo(uint32_t target, uint32_t length) { return Le(target - (kAt64 + length), 4); }

TEST(DecodeHook, SixtyFourBitHooks) {
  constexpr uint64_t kHigh = 0x00007FFE00001000;
  const Case cases[] = {
      {"JMP rel32 above 4 GB", {0xE9, 0x00, 0x01, 0x00, 0x00}, "JMP -> 7FFE00001105"},
      {"JMP rel32 backwards", {0xE9, 0x00, 0x00, 0x00, 0xF0}, "JMP -> 7FFDF0001005"},
      {"hot patch above 4 GB", {0xE9, 0x00, 0x00, 0x01, 0x00, 0xEB, 0xF9}, "JMP -> 7FFE00011005 hot 7FFE00001005"},
  };
  for (const Case& c : cases) EXPECT_EQ(Explain(c.bytes, kHigh), c.decoded) << c.what;
  // Targets cross 2^32 either way, where 32-bit code would wrap.
  EXPECT_EQ(Explain({0xE8, 0xE0, 0xFF, 0xFF, 0xFF}, 0x100000010), "CALL -> FFFFFFF5");
  EXPECT_EQ(Explain({0xE9, 0x10, 0x00, 0x00, 0x00}, 0xFFFFFFF0), "JMP -> 100000005");
}

TEST(DecodeHook, SixtyFourBitKindsDestinationsAndPaths) {
  const Bytes imm64 = Le(0x00007FFE00003000, 8);
  const Case cases[] = {
      {"JMP [RIP+disp32]", Cat({{0xFF, 0x25}, RipTo(kPointer64, 6)}), "JMP [ptr] -> 7FFE12340000"},
      {"JMP [RIP+disp32], the pointer unreadable", Cat({{0xFF, 0x25}, RipTo(0x00406000, 6)}), "JMP [ptr]"},
      {"JMP [RIP+0] and the address behind it", Cat({{0xFF, 0x25, 0, 0, 0, 0}, imm64}), "JMP [ptr] -> 7FFE00003000"},
      {"CALL [RIP+disp32], followed", Cat({{0xFF, 0x15}, RipTo(kPointer64, 6)}), "CALL [ptr] -> 7FFE12340000"},
      {"MOV RAX,imm64; JMP RAX", Cat({{0x48, 0xB8}, imm64, {0xFF, 0xE0}}), "MOV/JMP reg -> 7FFE00003000"},
      {"MOV R11,imm64; JMP R11", Cat({{0x49, 0xBB}, imm64, {0x41, 0xFF, 0xE3}}), "MOV/JMP reg -> 7FFE00003000"},
      {"MOV R10,imm64; CALL R10", Cat({{0x49, 0xBA}, imm64, {0x41, 0xFF, 0xD2}}), "MOV/CALL reg -> 7FFE00003000"},
      {"MOV R11D,imm32 zero-extends; JMP R11", {0x41, 0xBB, 0x00, 0x00, 0x00, 0x80, 0x41, 0xFF, 0xE3},
       "MOV/JMP reg -> 80000000"},
      {"MOV R11,imm64; JMP RBX: another register", Cat({{0x49, 0xBB}, imm64, {0xFF, 0xE3}}),
       "JMP reg | MOV R11=0x00007FFE00003000; JMP RBX"},
      {"PUSH imm32 sign-extended; RETN", {0x68, 0x00, 0x10, 0x00, 0x80, 0xC3}, "PUSH/RETN -> FFFFFFFF80001000"},
      {"PUSH; MOV [RSP+4]; RETN", {0x68, 0x00, 0x10, 0x00, 0x00, 0xC7, 0x44, 0x24, 0x04, 0xFE, 0x7F, 0x00, 0x00, 0xC3},
       "PUSH/MOV/RETN -> 7FFE00001000 | PUSH 0x0000000000001000; MOV [RSP+0x4]=0x0000000000007FFE; RETN"},
      {"the low dword sign-extended, the high one stored over it",
       {0x68, 0x00, 0x10, 0x00, 0x80, 0xC7, 0x44, 0x24, 0x04, 0xFE, 0x7F, 0x00, 0x00, 0xC3},
       "PUSH/MOV/RETN -> 7FFE80001000 | PUSH 0xFFFFFFFF80001000; MOV [RSP+0x4]=0x0000000000007FFE; RETN"},
      {"the low dword stored over", {0x68, 0x00, 0x10, 0x00, 0x80, 0xC7, 0x04, 0x24, 0x00, 0x20, 0x00, 0x00, 0xC3},
       "PUSH/MOV/RETN -> FFFFFFFF00002000 | PUSH 0xFFFFFFFF80001000; MOV [RSP+0x0]=0x0000000000002000; RETN"},
      {"a store across two slots is not placed",
       {0x68, 0x00, 0x10, 0x00, 0x00, 0xC7, 0x44, 0x24, 0x06, 0xFE, 0x7F, 0x00, 0x00, 0xC3}, "patch"},
      {"a store above a slot not pushed, then RETN to what was there",
       {0x90, 0xC7, 0x44, 0x24, 0x04, 0xFE, 0x7F, 0x00, 0x00, 0xC3}, "RETN | NOP; MOV [RSP+0x4]=0x0000000000007FFE; RETN"},
      {"LEA R11,[RIP+disp32]; JMP R11", Cat({{0x4C, 0x8D, 0x1D}, RipTo(0x10002000, 7), {0x41, 0xFF, 0xE3}}),
       "LEA/JMP reg -> 10002000 | LEA R11=0x0000000010002000; JMP R11"},
      {"XOR; JZ", {0x31, 0xC0, 0x0F, 0x84, 0x10, 0x00, 0x00, 0x00},
       "JZ (always) -> 10001018 | XOR EAX=0x0000000000000000; JZ taken"},
      {"INT3", {0xCC}, "INT3"},
      {"0x48 is REX, not DEC", {0x48, 0x48, 0xE9, 0, 0, 0, 0}, "patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(Explain(c.bytes), c.decoded) << c.what;
}

} // namespace
