#include "disassembler.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace standin {
namespace {

constexpr uint32_t kLongestInstruction = 15;

bool IsLegacyPrefix(uint8_t byte) {
  switch (byte) {
  case 0xF0: case 0xF2: case 0xF3:                         // lock, repeat
  case 0x2E: case 0x36: case 0x3E: case 0x26: case 0x64: case 0x65: // segments
  case 0x66: case 0x67:                                     // operand and address size
    return true;
  default:
    return false;
  }
}

void AppendHex(std::string& text, const uint8_t* bytes, uint32_t count) {
  char digits[3];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text += digits;
  }
}

// The only instructions with two immediates, whose encoding capstone does not describe: ENTER
// (a word, then a byte) and the far CALL and JMP (an offset, then a 2-byte selector).
uint32_t SecondImmediateSize(uint8_t opcode) {
  switch (opcode) {
  case 0xC8: return 1;
  case 0x9A: case 0xEA: return 2;
  default: return 0;
  }
}

// Prefixes each followed by ':', then the opcode bytes, then the displacement and the immediates,
// each group behind one blank.
std::string DumpText(const uint8_t* bytes, uint32_t length, const cs_x86_encoding& encoding) {
  std::string dump;
  uint32_t at = 0;
  for (; at + 1 < length && IsLegacyPrefix(bytes[at]); ++at) {
    AppendHex(dump, bytes + at, 1);
    dump += ':';
  }
  std::vector<uint32_t> groups; // where each group after the opcode starts, ascending
  if (uint32_t second = SecondImmediateSize(bytes[at]); second != 0 && at + 1 + second < length) {
    groups = {at + 1, length - second};
  } else {
    if (encoding.disp_size != 0 && encoding.disp_offset > at) groups.push_back(encoding.disp_offset);
    if (encoding.imm_size != 0 && encoding.imm_offset > at) groups.push_back(encoding.imm_offset);
  }
  groups.push_back(length);
  uint32_t groupStart = at;
  for (uint32_t groupEnd : groups) {
    if (groupEnd > length || groupEnd <= groupStart) continue;
    if (groupStart != at) dump += ' ';
    AppendHex(dump, bytes + groupStart, groupEnd - groupStart);
    groupStart = groupEnd;
  }
  return dump;
}

// "mov eax, dword ptr [esp + 0x8]" -> "MOV EAX,DWORD PTR [ESP+8]"
std::string ResultText(const cs_insn& instruction) {
  std::string text = instruction.mnemonic;
  if (instruction.op_str[0] != '\0') text += std::string(" ") + instruction.op_str;
  const std::pair<const char*, const char*> rewrites[] = {
      {", ", ","}, {" + ", "+"}, {" - ", "-"}, {" * ", "*"}, {"0x", ""}};
  for (const auto& rewrite : rewrites) {
    for (size_t at = text.find(rewrite.first); at != std::string::npos;
         at = text.find(rewrite.first, at + std::char_traits<char>::length(rewrite.second))) {
      text.replace(at, std::char_traits<char>::length(rewrite.first), rewrite.second);
    }
  }
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

Disassembly Disassemble(const uint8_t* code, uint32_t size, uint32_t address) {
  if (size == 0) return {0, "", "", ""};
  Disassembly undecodable{1, "", "???", ""};
  AppendHex(undecodable.dump, code, 1);

  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return undecodable;
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* instruction = nullptr;
  size_t count = cs_disasm(handle, code, std::min(size, kLongestInstruction), address, 1, &instruction);
  Disassembly result = undecodable;
  if (count == 1) {
    result = {instruction->size, DumpText(code, instruction->size, instruction->detail->x86.encoding),
              ResultText(*instruction), ""};
  }
  if (instruction != nullptr) cs_free(instruction, count);
  cs_close(&handle);
  return result;
}

} // namespace standin
