// Where the instruction holding a byte starts, found by decoding forward from a place known to be
// an instruction's start (an export, the end of an earlier Diff place's instruction): x86 code
// cannot be decoded backwards. Lengths come from a callback (the host's disassembler).
#pragma once

#include <cstdint>

class InstructionLengths {
public:
  virtual ~InstructionLengths() = default;
  // Length in bytes of the instruction starting at address; 0 when unknown.
  virtual uint32_t LengthAt(uint64_t address) = 0;
};

// The decoding gives up beyond these: 4 KiB covers all but the longest functions, and 2048 steps
// any code of that size with room (instructions average some 3 bytes), while a runaway
// decoding of data stays short.
constexpr uint32_t kMaxStartDistance = 0x1000;
constexpr uint32_t kMaxStartSteps = 2048;

// The start of the instruction that holds target, decoding forward from boundary. target itself
// when boundary lies above it or more than kMaxStartDistance below, a length is 0, or
// kMaxStartSteps instructions pass without reaching it.
uint64_t FindInstructionStart(uint64_t boundary, uint64_t target, InstructionLengths& lengths);
