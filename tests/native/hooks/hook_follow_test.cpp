#include "core/hooks/hook_follow.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/scripted/scripted_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kAt = 0x7C80AE30;     // the patched code, 32-bit
constexpr uint32_t kAt64 = 0x10001000;   // and 64-bit, low enough for the reads
constexpr uint32_t kPointer = 0x00403000; // holds 0x00A30000
constexpr uint32_t kSlot = 0x00404000;    // holds 0x11111111 until the patch stores there

Bytes Le32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// "KIND -> DESTINATION | PATH", without the parts the walk did not give.
// The patch ends tail bytes before the code does.
std::string Follow(const Bytes& code, CodeWidth width = CodeWidth::Bits32, uint32_t tail = 0) {
  ScriptedMemory memory;
  const uint32_t at = width == CodeWidth::Bits32 ? kAt : kAt64;
  memory.Map(at, code);
  memory.Map(kPointer, Le32(0x00A30000));
  memory.Map(kSlot, Cat({Le32(0x11111111), Le32(0x22222222)}));
  const FollowedHook followed = FollowHook(at, at + code.size() - tail, width, memory);
  std::string out = followed.kind;
  char text[40];
  if (followed.hasDestination) {
    std::snprintf(text, sizeof text, " -> %llX", static_cast<unsigned long long>(followed.destination));
    out += text;
  }
  if (followed.path[0] != '\0') out += std::string(" | ") + followed.path;
  EXPECT_EQ(followed.transfer, out.rfind("patch", 0) != 0) << out;
  return out;
}

const Bytes kLeaEax = Cat({{0x8D, 0x05}, Le32(0x004015B0)}); // LEA EAX,[004015B0]
const Bytes kStoreEax = Cat({{0xA3}, Le32(kSlot)});          // MOV [slot],EAX

// A patch's bytes, and what the walk makes of them: "kind -> destination | path".
struct Case {
  const char* what;
  Bytes code;
  const char* followed;
};

TEST(FollowHook, TheProcessorsWayToTheDestination) {
  const Case cases[] = {
      {"LEA, store, JMP [mem]", Cat({kLeaEax, kStoreEax, {0xFF, 0x25}, Le32(kSlot)}),
       "LEA/JMP [ptr] -> 4015B0 | LEA EAX=0x004015B0; MOV [0x00404000]=0x004015B0; JMP [0x00404000]"},
      {"LEA, JMP EAX", Cat({kLeaEax, {0xFF, 0xE0}}), "LEA/JMP reg -> 4015B0 | LEA EAX=0x004015B0; JMP EAX"},
      {"LEA, JMP EBX", Cat({{0x8D, 0x1D}, Le32(0x004015B0), {0xFF, 0xE3}}),
       "LEA/JMP reg -> 4015B0 | LEA EBX=0x004015B0; JMP EBX"},
      {"LEA, JMP ECX", Cat({{0x8D, 0x0D}, Le32(0x004015B0), {0xFF, 0xE1}}),
       "LEA/JMP reg -> 4015B0 | LEA ECX=0x004015B0; JMP ECX"},
      {"LEA, store, load, JMP EBX", Cat({kLeaEax, kStoreEax, {0x8B, 0x1D}, Le32(kSlot), {0xFF, 0xE3}}),
       "LEA/JMP reg -> 4015B0 | LEA EAX=0x004015B0; MOV [0x00404000]=0x004015B0; MOV EBX=0x004015B0; JMP EBX"},
      {"LEA, PUSH, RETN", Cat({kLeaEax, {0x50, 0xC3}}),
       "LEA/PUSH/RETN -> 4015B0 | LEA EAX=0x004015B0; PUSH 0x004015B0; RETN"},
      {"LEA, NOPs, ADD, CALL EAX", Cat({{0x8D, 0x05}, Le32(0x004015A0), {0x90, 0x90, 0x05}, Le32(0x10), {0xFF, 0xD0}}),
       "LEA/CALL reg -> 4015B0 | LEA EAX=0x004015A0; NOP; NOP; ADD EAX=0x004015B0; CALL EAX"},
      {"MOV from memory as it stands, JMP EAX", Cat({{0x8B, 0x05}, Le32(kPointer), {0xFF, 0xE0}}),
       "MOV/JMP reg -> A30000 | MOV EAX=0x00A30000; JMP EAX"},
      {"NOP, JMP [ptr] as memory stands", Cat({{0x90, 0xFF, 0x25}, Le32(kSlot)}),
       "JMP [ptr] -> 11111111 | NOP; JMP [0x00404000]"},
      {"LEA, store, CALL [mem]", Cat({kLeaEax, kStoreEax, {0xFF, 0x15}, Le32(kSlot)}),
       "LEA/CALL [ptr] -> 4015B0 | LEA EAX=0x004015B0; MOV [0x00404000]=0x004015B0; CALL [0x00404000]"},
      {"LEA, MOV reg,reg, JMP EBX", Cat({kLeaEax, {0x89, 0xC3, 0xFF, 0xE3}}),
       "LEA/JMP reg -> 4015B0 | LEA EAX=0x004015B0; MOV EBX=0x004015B0; JMP EBX"},
      {"LEA, XCHG, JMP EDX", Cat({kLeaEax, {0x92, 0xFF, 0xE2}}),
       "LEA/JMP reg -> 4015B0 | LEA EAX=0x004015B0; XCHG EAX,EDX; JMP EDX"},
      {"LEA, INC, SUB, XOR, OR, AND, JMP", Cat({kLeaEax, {0x40, 0x83, 0xE8, 0x01, 0x35}, Le32(0xFF), {0x0D}, Le32(0),
                                                {0x25}, Le32(0xFFFFFFFF), {0xFF, 0xE0}}),
       "LEA/JMP reg -> 40154F | LEA EAX=0x004015B0; INC EAX=0x004015B1; SUB EAX=0x004015B0; XOR EAX=0x0040154F; "
       "OR EAX=0x0040154F; AND EAX=0x0040154F; JMP EAX"},
      {"LEA into another register", Cat({kLeaEax, {0xFF, 0xE3}}), "JMP reg | LEA EAX=0x004015B0; JMP EBX"},
      {"a store in part over the pointer", Cat({kLeaEax, kStoreEax, {0xC7, 0x05}, Le32(kSlot + 2), Le32(0),
                                                {0xFF, 0x25}, Le32(kSlot)}),
       "JMP [ptr] | LEA EAX=0x004015B0; MOV [0x00404000]=0x004015B0; MOV [0x00404002]=0x00000000; JMP [0x00404000]"},
      {"a store over its own next instruction", Cat({{0xA3}, Le32(kAt + 5), {0xFF, 0xE0}}), "patch"},
      {"code ends before the transfer", Cat({kLeaEax, {0xFF}}), "patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(Follow(c.code), c.followed) << c.what;
}

// The same bytes in 32-bit code at kAt and in 64-bit code at kAt64: the walk's kind, destination
// and path in each.
struct EitherWidthCase {
  const char* what;
  Bytes code;
  const char* followed32;
  const char* followed64;
};

class FollowHookInEitherWidth : public testing::TestWithParam<CodeWidth> {};

TEST_P(FollowHookInEitherWidth, TheProcessorsWayToTheDestination) {
  const EitherWidthCase cases[] = {
      {"XOR, JZ", {0x31, 0xC0, 0x0F, 0x84, 0x10, 0x00, 0x00, 0x00},
       "JZ (always) -> 7C80AE48 | XOR EAX=0x00000000; JZ taken",
       "JZ (always) -> 10001018 | XOR EAX=0x0000000000000000; JZ taken"},
      {"MOV imm, NOP, JMP", Cat({{0xBE}, Le32(0x004015B0), {0x90, 0xFF, 0xE6}}),
       "MOV/JMP reg -> 4015B0 | MOV ESI=0x004015B0; NOP; JMP ESI",
       "MOV/JMP reg -> 4015B0 | MOV ESI=0x00000000004015B0; NOP; JMP RSI"},
      {"PUSH, POP, JMP", Cat({{0x68}, Le32(0x004015B0), {0x58, 0xFF, 0xE0}}),
       "PUSH/JMP reg -> 4015B0 | PUSH 0x004015B0; POP EAX=0x004015B0; JMP EAX",
       "PUSH/JMP reg -> 4015B0 | PUSH 0x00000000004015B0; POP RAX=0x00000000004015B0; JMP RAX"},
      {"XOR, JNZ not taken, JMP", {0x31, 0xDB, 0x75, 0x10, 0xE9, 0x00, 0x01, 0x00, 0x00},
       "JMP -> 7C80AF39 | XOR EBX=0x00000000; JNZ not taken; JMP 0x7C80AF39",
       "JMP -> 10001109 | XOR EBX=0x0000000000000000; JNZ not taken; JMP 0x0000000010001109"},
      {"MOV, CMP, JB", Cat({{0xB8}, Le32(3), {0x83, 0xF8, 0x05, 0x72, 0x00}}),
       "JB (always) -> 7C80AE3A | MOV EAX=0x00000003; CMP; JB taken",
       "JB (always) -> 1000100A | MOV EAX=0x0000000000000003; CMP; JB taken"},
      {"SUB r,r, JBE", {0x29, 0xC9, 0x76, 0xFE}, "JBE (always) -> 7C80AE32 | SUB ECX=0x00000000; JBE taken",
       "JBE (always) -> 10001002 | SUB ECX=0x0000000000000000; JBE taken"},
      {"JMP reg, nothing known", {0xFF, 0xE3}, "JMP reg", "JMP reg"},
      {"RETN, nothing pushed", {0x90, 0xC3}, "RETN | NOP; RETN", "RETN | NOP; RETN"},
      {"the stack moved: RETN not known", Cat({{0x68}, Le32(0x004015B0), {0x83, 0xC4, 0x04, 0xC3}}),
       "RETN | PUSH 0x004015B0; ADD ESP=?; RETN", "RETN | PUSH 0x00000000004015B0; ADD ESP=?; RETN"},
      {"JZ on flags not known", {0x85, 0xC0, 0x74, 0x05}, "patch", "patch"},
      {"JP: parity is never known", {0x31, 0xC0, 0x7A, 0x05}, "patch", "patch"},
      {"a store to a place not known", {0x89, 0x03, 0xFF, 0xE0}, "patch", "patch"},
      {"ADC is not followed", {0x31, 0xC0, 0x15, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xE0}, "patch", "patch"},
      {"a 16-bit operand", {0x66, 0xB8, 0x00, 0x10, 0xFF, 0xE0}, "patch", "patch"},
      {"FS is not flat", {0x64, 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00}, "patch", "patch"},
      {"more instructions than followed", Cat({Bytes(kMaxFollowedInstructions, 0x90), {0xFF, 0xE0}}), "patch",
       "patch"},
      {"INT3 ends the walk", {0x90, 0xCC, 0xFF, 0xE0}, "patch", "patch"},
      {"a store above the stack pointer, 32-bit code's not followed",
       Cat({{0x68}, Le32(0x004015B0), {0xC7, 0x44, 0x24, 0x04}, Le32(0), {0xC3}}), "patch",
       "PUSH/MOV/RETN -> 4015B0 | PUSH 0x00000000004015B0; MOV [RSP+0x4]=0x0000000000000000; RETN"},
  };
  const bool wide = GetParam() == CodeWidth::Bits64;
  for (const EitherWidthCase& c : cases)
    EXPECT_EQ(Follow(c.code, GetParam()), wide ? c.followed64 : c.followed32) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Widths, FollowHookInEitherWidth, testing::Values(CodeWidth::Bits32, CodeWidth::Bits64));

// The code after the patch is the function's own: a transfer there is not where the patch leads.
TEST(FollowHook, StopsWhereThePatchEnds) {
  const Bytes code = Cat({kLeaEax, {0xFF, 0xE0}});
  EXPECT_EQ(Follow(code, CodeWidth::Bits32, 2), "patch");
  EXPECT_EQ(Follow(code, CodeWidth::Bits32, 1), "LEA/JMP reg -> 4015B0 | LEA EAX=0x004015B0; JMP EAX");
}

TEST(FollowHook, SixtyFourBitCode) {
  const Case cases[] = {
      {"LEA RIP-relative, JMP RAX", {0x48, 0x8D, 0x05, 0xF9, 0x0F, 0x00, 0x00, 0xFF, 0xE0},
       "LEA/JMP reg -> 10002000 | LEA RAX=0x0000000010002000; JMP RAX"},
      {"MOV imm64, JMP RAX", {0x48, 0xB8, 0x00, 0x10, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x00, 0xFF, 0xE0},
       "MOV/JMP reg -> 7FFE00001000 | MOV RAX=0x00007FFE00001000; JMP RAX"},
      {"MOV imm32 zero-extends", {0xB8, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xE0},
       "MOV/JMP reg -> 80000000 | MOV EAX=0x0000000080000000; JMP RAX"},
      {"MOV sign-extended imm32", {0x48, 0xC7, 0xC0, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xE0},
       "MOV/JMP reg -> FFFFFFFF80000000 | MOV RAX=0xFFFFFFFF80000000; JMP RAX"},
      {"PUSH sign-extended, RETN", {0x68, 0x00, 0x10, 0x00, 0x80, 0x90, 0xC3},
       "PUSH/RETN -> FFFFFFFF80001000 | PUSH 0xFFFFFFFF80001000; NOP; RETN"},
      {"R11 through memory RIP-relative", {0x4C, 0x8B, 0x1D, 0xF9, 0x0F, 0x00, 0x00, 0x41, 0xFF, 0xE3},
       "JMP reg | MOV R11=?; JMP R11"},
      {"a load at the top of the address space", {0x48, 0xA1, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0},
       "JMP reg | MOV RAX=?; JMP RAX"},
      {"0x48 is REX, not DEC", {0x48, 0x48, 0xFF, 0xE0}, "patch"},
  };
  for (const Case& c : cases) EXPECT_EQ(Follow(c.code, CodeWidth::Bits64), c.followed) << c.what;
}

} // namespace
