// The host's disassembly texts, as the debugger shows them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/standin/disassembler/disassembler.h"

namespace {

constexpr uint32_t kAddress = 0x401000;

// The debuggee's image, 0x400000 to 0x410000; no other module.
std::string ModuleAt(uint32_t address) { return address - 0x400000 < 0x10000 ? "debuggee" : ""; }

struct Case {
  std::vector<uint8_t> bytes;
  uint32_t length;
  const char* dump;
  const char* result;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.dump; }

class DisassemblerText : public ::testing::TestWithParam<Case> {};

TEST_P(DisassemblerText, MatchesTheDebugger) {
  const Case& c = GetParam();
  standin::Disassembly shown = standin::Disassemble(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), kAddress,
                                                    ModuleAt);
  EXPECT_EQ(shown.length, c.length);
  EXPECT_EQ(shown.dump, c.dump);
  EXPECT_EQ(shown.result, c.result);
  EXPECT_EQ(shown.comment, "");
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, DisassemblerText,
    ::testing::Values(Case{{0x8B, 0xFF}, 2, "8BFF", "MOV EDI,EDI"}, Case{{0x33, 0xC0}, 2, "33C0", "XOR EAX,EAX"},
                      Case{{0x64, 0xA1, 0, 0, 0, 0}, 6, "64:A1 00000000", "MOV EAX,DWORD PTR FS:[0]"},
                      Case{{0x66, 0x35, 0x34, 0x12}, 4, "66:35 3412", "XOR AX,1234"},
                      // Destinations by module and address; short ones said so.
                      Case{{0xE8, 0x1A, 0x2B, 0, 0}, 5, "E8 1A2B0000", "CALL debuggee.00403B1F"},
                      Case{{0xE9, 0xFB, 0xEF, 0xBF, 0x00}, 5, "E9 FBEFBF00", "JMP 01000000"}, // in no module
                      Case{{0x0F, 0x84, 0x10, 0, 0, 0}, 6, "0F84 10000000", "JE debuggee.00401016"},
                      Case{{0xEB, 0xFE}, 2, "EB FE", "JMP SHORT debuggee.00401000"},
                      Case{{0x75, 0x08}, 2, "75 08", "JNE SHORT debuggee.0040100A"},
                      Case{{0xE2, 0xFE}, 2, "E2 FE", "LOOP SHORT debuggee.00401000"},
                      Case{{0xFF, 0x15, 0x00, 0x50, 0x40, 0x00}, 6, "FF15 00504000", "CALL DWORD PTR DS:[405000]"},
                      // Every memory operand with its segment: SS for an EBP or ESP base, DS for any other, or
                      // the one a prefix gives.
                      Case{{0x30, 0x08}, 2, "3008", "XOR BYTE PTR DS:[EAX],CL"},
                      Case{{0x8B, 0x47, 0x0A}, 3, "8B47 0A", "MOV EAX,DWORD PTR DS:[EDI+A]"},
                      Case{{0x8B, 0x45, 0xF8}, 3, "8B45 F8", "MOV EAX,DWORD PTR SS:[EBP-8]"},
                      Case{{0x3E, 0x8B, 0x45, 0xF8}, 4, "3E:8B45 F8", "MOV EAX,DWORD PTR DS:[EBP-8]"},
                      Case{{0x8B, 0x44, 0x24, 0x08}, 4, "8B4424 08", "MOV EAX,DWORD PTR SS:[ESP+8]"},
                      Case{{0x8B, 0x04, 0x6D, 0, 0, 0, 0}, 7, "8B046D 00000000", "MOV EAX,DWORD PTR DS:[EBP*2]"},
                      Case{{0xC7, 0x44, 0x24, 0x04, 0x78, 0x56, 0x34, 0x12},
                           8,
                           "C74424 04 78563412",
                           "MOV DWORD PTR SS:[ESP+4],12345678"},
                      Case{{0xA4}, 1, "A4", "MOVSB BYTE PTR ES:[EDI],BYTE PTR DS:[ESI]"},
                      Case{{0xF0, 0x0F, 0xB1, 0x0A}, 4, "F0:0FB10A", "LOCK CMPXCHG DWORD PTR DS:[EDX],ECX"},
                      Case{{0xC8, 0x10, 0x00, 0x01}, 4, "C8 1000 01", "ENTER 10,1"},
                      Case{{0x9A, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12}, 7, "9A 78563412 3412", "LCALL 1234:12345678"},
                      Case{{0xA1, 0x01, 0x02, 0x03, 0x04}, 5, "A1 01020304", "MOV EAX,DWORD PTR DS:[4030201]"},
                      Case{{0xFF, 0xFF}, 1, "FF", "???"}, // no such instruction
                      Case{{0xE8, 0x1A}, 1, "E8", "???"}, // cut short
                      Case{{}, 0, "", ""}));

// Only the first instruction is decoded, however many bytes follow.
TEST(Disassembler, DecodesOneInstruction) {
  const uint8_t code[16] = {0x90, 0x33, 0xC0};
  standin::Disassembly shown = standin::Disassemble(code, sizeof code, kAddress, ModuleAt);
  EXPECT_EQ(shown.length, 1u);
  EXPECT_EQ(shown.dump, "90");
  EXPECT_EQ(shown.result, "NOP");
}

} // namespace
