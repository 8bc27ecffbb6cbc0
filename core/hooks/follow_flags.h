// What a hook's follower knows of a value and of the flags, and the arithmetic of the ALU
// instructions it follows: a result is known only where its inputs determine it (XOR r,r is 0
// whatever r holds), and so is each flag.
#pragma once

#include <cstdint>

#include "core/hooks/x86_instruction.h"

struct Known {
  bool known = false;
  uint64_t value = 0;
  const char* origin = ""; // the mnemonic that made the value from constants ("" for memory as it stands)
};

Known KnownValue(uint64_t value, const char* origin);

// The flags that conditions read: each bit known or not, and its value.
struct Flags {
  uint8_t known = 0;
  uint8_t set = 0;
};
constexpr uint8_t kCarry = 1, kZero = 2, kSign = 4, kOverflow = 8;

struct AluOutcome {
  Known result; // what dst holds after the instruction (Cmp, Test: dst unchanged)
  Flags flags;
};

// value cut to an operand of size bytes (4 or 8).
uint64_t OperandBits(uint64_t value, uint8_t size);

// dst op src on operands of size bytes; the flags of ADD, OR, AND, SUB, XOR, CMP and TEST
// (never called with ADC or SBB). sameRegister: both operands are one register. origin names op,
// for a result its inputs do not carry.
AluOutcome Alu(AluOp op, Known dst, Known src, bool sameRegister, uint8_t size, const char* origin);
// INC (step 1) or DEC (step -1): the carry is kept from before.
AluOutcome Step(Known dst, int step, uint8_t size, Flags before);

// Whether Jcc with this condition (its opcode's low nibble) jumps: 1 yes, 0 no, -1 not known
// (a flag it reads is not known; the parity flag never is).
int ConditionHolds(uint8_t condition, Flags flags);

// "JO", "JNO", "JB", "JAE", "JZ", "JNZ", "JBE", "JA", "JS", "JNS", "JP", "JNP", "JL", "JGE", "JLE", "JG".
const char* ConditionText(uint8_t condition);
