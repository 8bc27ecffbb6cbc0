// One x86 instruction of the few a hook's follower acts on, decoded from its bytes for 32-bit or
// 64-bit code. Anything else decodes as Unknown, which ends the follower's walk: it never has to
// know what an instruction it does not follow would do, so it needs no complete decoder.
#pragma once

#include <cstdint>

#include "core/base/code_width.h"

// The longest instruction the processor takes.
constexpr uint32_t kMaxInstructionLength = 15;

enum class X86Op : uint8_t {
  Unknown,
  Nop,
  Move,     // dst = src (MOV)
  Lea,      // dst = src's effective address
  Push,     // src
  Pop,      // dst
  Alu,      // dst = dst alu src, flags set; Cmp and Test keep dst
  Inc,      // dst + 1, CF kept
  Dec,      // dst - 1, CF kept
  Exchange, // dst <-> src (XCHG)
  Jump,     // to src (relative: an Immediate holding the target)
  Call,     // to src
  JumpIf,   // to src when condition holds
  Return,   // to the value on top of the stack
  Trap,     // INT3
};

enum class AluOp : uint8_t { Add, Or, Adc, Sbb, And, Sub, Xor, Cmp, Test };

enum class OperandKind : uint8_t { None, Register, Immediate, Memory };

constexpr int8_t kNoRegister = -1;
constexpr uint8_t kStackPointer = 4; // ESP / RSP

struct X86Operand {
  OperandKind kind = OperandKind::None;
  uint8_t reg = 0;        // Register: 0 EAX ... 7 EDI, 8-15 R8-R15
  uint64_t value = 0;     // Immediate, sign-extended to the operand's size; Memory: the displacement
  int8_t base = kNoRegister;  // Memory
  int8_t index = kNoRegister; // Memory
  uint8_t scale = 1;          // Memory
};

struct X86Instruction {
  X86Op op = X86Op::Unknown;
  uint32_t length = 0;
  uint8_t size = 4;      // operand size in bytes: 4, or 8 (REX.W, or a 64-bit push, pop or transfer)
  AluOp alu = AluOp::Add;
  uint8_t condition = 0; // JumpIf: the low nibble of Jcc
  X86Operand dst;
  X86Operand src;
};

// Decodes the instruction at address from bytes[0..count). False (op Unknown) for an instruction
// outside the followed ones or cut short. A relative target and a RIP-relative address come out
// absolute, wrapped to the width.
bool DecodeX86(const uint8_t* bytes, uint32_t count, uint64_t address, CodeWidth width, X86Instruction* out);
