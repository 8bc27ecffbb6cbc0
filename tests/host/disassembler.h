// The host's disassembler: one 32-bit x86 instruction, with its texts as the debugger shows them.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

struct Disassembly {
  uint32_t length;
  std::string dump;    // upper-case hex, "XX:" per prefix, a blank before displacement and immediate
  std::string result;  // upper case, operands separated by "," alone
  std::string comment; // empty
};

// Decodes the instruction at code[0], reading at most size bytes. Bytes that do not decode give
// the one-byte dump and "???"; no bytes at all give an empty dump and length 0.
Disassembly Disassemble(const uint8_t* code, uint32_t size, uint32_t address);

} // namespace standin
