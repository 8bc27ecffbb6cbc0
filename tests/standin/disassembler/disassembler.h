// The host's disassembler: one x86 instruction, with its texts as the debugger shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace standin {

struct Disassembly {
  uint32_t length;
  std::string dump;    // upper-case hex, "XX:" per prefix, a blank before displacement and immediate
  std::string result;  // upper case but for module names, operands separated by "," alone
  std::string comment; // empty
};

// The name the debugger gives the module that holds an address (its file name without the
// extension), or "" when no module it knows holds it.
using ModuleNamer = std::function<std::string(uint32_t address)>;

// Decodes the instruction at code[0], reading at most size bytes. A jump's or call's destination
// is written "module.XXXXXXXX" (8 hex digits alone outside every module), and each memory operand
// with its segment. Bytes that do not decode give the one-byte dump and "???"; no bytes at all
// give an empty dump and length 0.
Disassembly Disassemble(const uint8_t* code, uint32_t size, uint32_t address, const ModuleNamer& moduleAt);

// The length Disassemble gives for the same bytes, without working out the texts.
uint32_t InstructionLength(const uint8_t* code, uint32_t size);

// The instruction as x32dbg's DbgDisasmAt gives it: capstone's lower-case text with hexadecimal
// digits in upper case (`jmp 0x63081DC0`, `xor eax, eax`), the dump plain hexadecimal, no comment;
// 64-bit code, as x64dbg's, in the 64-bit build.
Disassembly DisassembleAsX32dbg(const uint8_t* code, uint32_t size, uint64_t address);

} // namespace standin
