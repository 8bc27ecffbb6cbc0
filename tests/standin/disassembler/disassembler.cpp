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
  case 0xF0:
  case 0xF2:
  case 0xF3: // lock, repeat
  case 0x2E:
  case 0x36:
  case 0x3E:
  case 0x26:
  case 0x64:
  case 0x65: // segments
  case 0x66:
  case 0x67: // operand and address size
    return true;
  default: return false;
  }
}

// The legacy prefixes that open an instruction of length bytes (its last byte is never one).
uint32_t PrefixCount(const uint8_t* bytes, uint32_t length) {
  uint32_t count = 0;
  while (count + 1 < length && IsLegacyPrefix(bytes[count])) ++count;
  return count;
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
  case 0x9A:
  case 0xEA: return 2;
  default: return 0;
  }
}

// Prefixes each followed by ':', then the opcode bytes, then the displacement and the immediates,
// each group behind one blank.
std::string DumpText(const uint8_t* bytes, uint32_t length, const cs_x86_encoding& encoding) {
  std::string dump;
  const uint32_t at = PrefixCount(bytes, length);
  for (uint32_t prefix = 0; prefix < at; ++prefix) {
    AppendHex(dump, bytes + prefix, 1);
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

// Capstone's "eax, dword ptr [esp + 0x8]" as the debugger writes it: "EAX,DWORD PTR [ESP+8]".
std::string Compact(std::string text) {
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

// The debugger names the segment of every memory operand: the one the instruction gives, else the
// default one, SS for a base of EBP or ESP and DS for any other.
const char* SegmentOf(csh handle, const x86_op_mem& memory) {
  if (memory.segment != X86_REG_INVALID) return cs_reg_name(handle, memory.segment);
  switch (memory.base) {
  case X86_REG_EBP:
  case X86_REG_ESP:
  case X86_REG_BP:
  case X86_REG_SP: return "ss";
  default: return "ds";
  }
}

// Capstone writes only the segments that a prefix or the instruction itself gives.
std::string WithSegments(csh handle, std::string operands, const cs_x86& x86) {
  size_t at = 0;
  for (uint8_t i = 0; i < x86.op_count; ++i) {
    if (x86.operands[i].type != X86_OP_MEM) continue;
    at = operands.find('[', at);
    if (at == std::string::npos) break;
    if (at == 0 || operands[at - 1] != ':') {
      const std::string segment = std::string(SegmentOf(handle, x86.operands[i].mem)) + ":";
      operands.insert(at, segment);
      at += segment.size();
    }
    ++at;
  }
  return operands;
}

bool IsShortBranch(uint8_t opcode) {
  return opcode == 0xEB || (opcode >= 0x70 && opcode <= 0x7F) || (opcode >= 0xE0 && opcode <= 0xE3);
}

// "debuggee.004015B0", or "004015B0" where no module holds the address.
std::string Destination(uint32_t address, const ModuleNamer& moduleAt) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", address);
  const std::string module = moduleAt ? moduleAt(address) : "";
  return module.empty() ? digits : module + "." + digits;
}

std::string ResultText(csh handle, const cs_insn& instruction, const uint8_t* bytes, const ModuleNamer& moduleAt) {
  const cs_x86& x86 = instruction.detail->x86;
  const std::string mnemonic = Compact(instruction.mnemonic);
  if (cs_insn_group(handle, &instruction, CS_GRP_BRANCH_RELATIVE) && x86.op_count == 1 &&
      x86.operands[0].type == X86_OP_IMM) {
    const bool isShort = IsShortBranch(bytes[PrefixCount(bytes, instruction.size)]);
    return mnemonic + (isShort ? " SHORT " : " ") + Destination(static_cast<uint32_t>(x86.operands[0].imm), moduleAt);
  }
  if (instruction.op_str[0] == '\0') return mnemonic;
  return mnemonic + " " + Compact(WithSegments(handle, instruction.op_str, x86));
}

// x32dbg's text is capstone's own with the digits of each hexadecimal number in upper case.
std::string UpperHexDigits(std::string text) {
  for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at)) {
    for (at += 2; at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at])); ++at)
      text[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
  }
  return text;
}

// OllyDbg's code is 32-bit; x32dbg's is, and x64dbg's, the stand-in built 64-bit, 64-bit.
constexpr cs_mode kX32dbgMode = sizeof(void*) == 8 ? CS_MODE_64 : CS_MODE_32;

// Decodes the one instruction at code in that mode (its details too when asked) and hands it to
// use, with the handle it was decoded by; nothing when none decodes there.
template <typename Use>
void DecodeOne(cs_mode mode, const uint8_t* code, uint32_t size, uint64_t address, bool details, Use use) {
  csh handle;
  if (cs_open(CS_ARCH_X86, mode, &handle) != CS_ERR_OK) return;
  if (details) cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  cs_insn* instruction = nullptr;
  const size_t count = cs_disasm(handle, code, std::min(size, kLongestInstruction), address, 1, &instruction);
  if (count == 1) use(handle, *instruction);
  if (instruction != nullptr) cs_free(instruction, count);
  cs_close(&handle);
}

} // namespace

Disassembly Disassemble(const uint8_t* code, uint32_t size, uint32_t address, const ModuleNamer& moduleAt) {
  if (size == 0) return {0, "", "", ""};
  Disassembly result{1, "", "???", ""};
  AppendHex(result.dump, code, 1);
  DecodeOne(CS_MODE_32, code, size, address, true, [&](csh handle, const cs_insn& instruction) {
    result = {instruction.size, DumpText(code, instruction.size, instruction.detail->x86.encoding),
              ResultText(handle, instruction, code, moduleAt), ""};
  });
  return result;
}

uint32_t InstructionLength(const uint8_t* code, uint32_t size) {
  if (size == 0) return 0;
  uint32_t length = 1; // undecodable: one byte, as Disassemble
  DecodeOne(CS_MODE_32, code, size, 0, false, [&](csh, const cs_insn& instruction) { length = instruction.size; });
  return length;
}

Disassembly DisassembleAsX32dbg(const uint8_t* code, uint32_t size, uint64_t address) {
  if (size == 0) return {0, "", "", ""};
  Disassembly result{1, "", "???", ""};
  AppendHex(result.dump, code, 1);
  DecodeOne(kX32dbgMode, code, size, address, false, [&](csh, const cs_insn& instruction) {
    std::string text = instruction.mnemonic;
    if (instruction.op_str[0] != '\0') text += std::string(" ") + instruction.op_str;
    result = {instruction.size, "", UpperHexDigits(text), ""};
    AppendHex(result.dump, code, instruction.size);
  });
  return result;
}

} // namespace standin
