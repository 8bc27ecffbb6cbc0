// Reading the host disassembler's dump text (the instruction's bytes in hexadecimal, two digits a
// byte, with " " and ":" between groups) and the XOR selection rules built on it. Pure functions:
// any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>

// The instruction's length in bytes: its hexadecimal digits halved (integer division). Reads at
// most capacity characters and stops at a NUL, since the host's text field may be unterminated.
uint32_t DumpByteCount(const char* dump, size_t capacity);

// Whether the dump text starts, with no prefix, with XOR opcode 30, 31, 32, 34 or 35.
// dump must be NUL-terminated.
bool IsXorCandidate(const char* dump);
// The same for the instruction's first byte: what its dump would start with.
bool IsXorCandidateOpcode(uint8_t opcode);

// Whether opcode and ModRM byte are one of the eleven listed register-clearing encodings:
// 30 E4/ED/FF, 31 C0/D2/DB, 32 C0/C9/D2/DB/F6.
bool IsZeroingXor(uint8_t opcode, uint8_t modrm);
