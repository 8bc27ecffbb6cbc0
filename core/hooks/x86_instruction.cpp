#include "core/hooks/x86_instruction.h"

namespace {

// The bytes of one instruction as they are taken, bounded by count and the processor's limit.
struct Cursor {
  const uint8_t* bytes;
  uint32_t count;
  uint32_t pos = 0;
  bool ok = true;

  uint8_t Byte() {
    if (pos >= count || pos >= kMaxInstructionLength) {
      ok = false;
      return 0;
    }
    return bytes[pos++];
  }
  uint64_t Unsigned(uint32_t width) {
    uint64_t value = 0;
    for (uint32_t k = 0; k < width; ++k) value |= uint64_t{Byte()} << (8 * k);
    return value;
  }
  uint64_t Signed(uint32_t width) {
    const uint64_t value = Unsigned(width);
    const uint64_t sign = uint64_t{1} << (8 * width - 1);
    return (value ^ sign) - sign;
  }
};

struct Prefixes {
  bool operand16 = false;
  uint8_t rex = 0;
};

constexpr uint8_t kRexW = 8, kRexR = 4, kRexX = 2, kRexB = 1;

X86Operand Register(uint8_t reg) {
  X86Operand operand;
  operand.kind = OperandKind::Register;
  operand.reg = reg;
  return operand;
}

X86Operand Immediate(uint64_t value) {
  X86Operand operand;
  operand.kind = OperandKind::Immediate;
  operand.value = value;
  return operand;
}

// A ModRM byte and what follows it: the r/m operand (a register or memory), the reg field.
struct ModRm {
  X86Operand rm;
  uint8_t reg = 0;
  bool ripRelative = false;
};

ModRm ReadModRmBytes(Cursor& in, const Prefixes& prefixes, CodeWidth width) {
  const uint8_t modrm = in.Byte();
  const uint8_t mod = modrm >> 6;
  ModRm out;
  out.reg = static_cast<uint8_t>(((modrm >> 3) & 7) | ((prefixes.rex & kRexR) ? 8 : 0));
  const uint8_t rm = modrm & 7;
  const uint8_t extendB = (prefixes.rex & kRexB) ? 8 : 0;
  if (mod == 3) {
    out.rm = Register(static_cast<uint8_t>(rm | extendB));
    return out;
  }
  out.rm.kind = OperandKind::Memory;
  bool displacement32 = mod == 2;
  if (rm == 4) {
    const uint8_t sib = in.Byte();
    out.rm.scale = static_cast<uint8_t>(1u << (sib >> 6));
    const uint8_t index = static_cast<uint8_t>(((sib >> 3) & 7) | ((prefixes.rex & kRexX) ? 8 : 0));
    if (index != 4) out.rm.index = static_cast<int8_t>(index);
    if ((sib & 7) == 5 && mod == 0)
      displacement32 = true;
    else
      out.rm.base = static_cast<int8_t>((sib & 7) | extendB);
  } else if (rm == 5 && mod == 0) {
    displacement32 = true;
    out.ripRelative = width == CodeWidth::Bits64;
  } else {
    out.rm.base = static_cast<int8_t>(rm | extendB);
  }
  if (mod == 1) out.rm.value = in.Signed(1);
  if (displacement32) out.rm.value = in.Signed(4);
  return out;
}

// One instruction being decoded: its bytes, prefixes and ModRM, and what it decodes to.
struct Decoding {
  Cursor in;
  CodeWidth width;
  X86Instruction* out;
  Prefixes prefixes;
  ModRm modrm;
  bool relative = false; // src holds a displacement from the instruction's end

  uint8_t OperandSize() const { return (prefixes.rex & kRexW) ? 8 : 4; }
  uint8_t StackSize() const { return width == CodeWidth::Bits64 ? 8 : 4; }
  uint8_t ExtendB() const { return (prefixes.rex & kRexB) ? 8 : 0; }
  const ModRm& ReadModRm() {
    modrm = ReadModRmBytes(in, prefixes, width);
    return modrm;
  }
  bool Set(X86Op op, X86Operand dst, X86Operand src) {
    out->op = op;
    out->dst = dst;
    out->src = src;
    return true;
  }
  bool Transfer(X86Op op, uint32_t displacementSize) {
    relative = true;
    out->size = StackSize();
    return Set(op, {}, Immediate(in.Signed(displacementSize)));
  }
};

// The ALU row 00-3F: r/m,reg (x1), reg,r/m (x3), EAX,imm32 (x5); ADC and SBB need the carry, and
// the 8-bit forms are not followed.
bool AluRow(uint8_t op, Decoding& d) {
  const uint8_t row = op >> 3;
  if (row == 2 || row == 3) return false;
  d.out->alu = static_cast<AluOp>(row);
  d.out->size = d.OperandSize();
  if ((op & 7) == 5) return d.Set(X86Op::Alu, Register(0), Immediate(d.in.Signed(4)));
  const ModRm& m = d.ReadModRm(); // before its fields are taken: arguments have no order
  if ((op & 7) == 1) return d.Set(X86Op::Alu, m.rm, Register(m.reg));
  return d.Set(X86Op::Alu, Register(m.reg), m.rm);
}

// 81 and 83: an ALU operation with an immediate of 4 or 1 bytes.
bool AluImmediate(Decoding& d, uint32_t immediateSize) {
  const ModRm& m = d.ReadModRm();
  const uint8_t row = m.reg & 7;
  if (row == 2 || row == 3) return false;
  d.out->alu = static_cast<AluOp>(row);
  d.out->size = d.OperandSize();
  return d.Set(X86Op::Alu, m.rm, Immediate(d.in.Signed(immediateSize)));
}

// FF: INC, DEC, CALL, JMP and PUSH of r/m.
bool Group5(Decoding& d) {
  const ModRm& m = d.ReadModRm();
  d.out->size = d.OperandSize();
  switch (m.reg & 7) {
  case 0: return d.Set(X86Op::Inc, m.rm, {});
  case 1: return d.Set(X86Op::Dec, m.rm, {});
  default: break;
  }
  d.out->size = d.StackSize();
  switch (m.reg & 7) {
  case 2: return d.Set(X86Op::Call, {}, m.rm);
  case 4: return d.Set(X86Op::Jump, {}, m.rm);
  case 6: return d.Set(X86Op::Push, {}, m.rm);
  default: return false;
  }
}

// MOV, LEA, XCHG and TEST between a register and r/m, and MOV of an immediate.
bool Moves(uint8_t op, Decoding& d) {
  if (op != 0x85 && op != 0x87 && op != 0x89 && op != 0x8B && op != 0x8D && op != 0xC7 && op != 0xF7) return false;
  d.out->size = d.OperandSize();
  const ModRm& m = d.ReadModRm(); // before its fields are taken: arguments have no order
  switch (op) {
  case 0x85: d.out->alu = AluOp::Test; return d.Set(X86Op::Alu, m.rm, Register(m.reg));
  case 0x87: return d.Set(X86Op::Exchange, m.rm, Register(m.reg));
  case 0x89: return d.Set(X86Op::Move, m.rm, Register(m.reg));
  case 0x8B: return d.Set(X86Op::Move, Register(m.reg), m.rm);
  case 0x8D: return m.rm.kind == OperandKind::Memory && d.Set(X86Op::Lea, Register(m.reg), m.rm);
  case 0xC7: return (m.reg & 7) == 0 && d.Set(X86Op::Move, m.rm, Immediate(d.in.Signed(4)));
  default: d.out->alu = AluOp::Test; return (m.reg & 7) == 0 && d.Set(X86Op::Alu, m.rm, Immediate(d.in.Signed(4)));
  }
}

// A0-A3's moffs: an absolute address as wide as the code's.
X86Operand AbsoluteAddress(Decoding& d) {
  X86Operand operand;
  operand.kind = OperandKind::Memory;
  operand.value = d.in.Unsigned(d.width == CodeWidth::Bits64 ? 8 : 4);
  return operand;
}

bool Registers(uint8_t op, Decoding& d) {
  if (d.width == CodeWidth::Bits64 && op < 0x50) return false; // a second REX
  const uint8_t reg = static_cast<uint8_t>((op & 7) | d.ExtendB());
  switch (op & 0xF8) {
  case 0x40: d.out->size = 4; return d.Set(X86Op::Inc, Register(op & 7), {}); // 32-bit code only: REX in 64
  case 0x48: d.out->size = 4; return d.Set(X86Op::Dec, Register(op & 7), {});
  case 0x50: d.out->size = d.StackSize(); return d.Set(X86Op::Push, {}, Register(reg));
  case 0x58: d.out->size = d.StackSize(); return d.Set(X86Op::Pop, Register(reg), {});
  case 0x90:
    d.out->size = d.OperandSize();
    if (reg == 0) return d.Set(X86Op::Nop, {}, {});
    return d.Set(X86Op::Exchange, Register(0), Register(reg));
  case 0xB8:
    d.out->size = d.OperandSize();
    return d.Set(X86Op::Move, Register(reg), Immediate(d.in.Unsigned(d.out->size)));
  default: return false;
  }
}

bool OneByte(uint8_t op, Decoding& d) {
  if (op < 0x40 && ((op & 7) == 1 || (op & 7) == 3 || (op & 7) == 5)) return AluRow(op, d);
  if ((op >= 0x40 && op < 0x60) || (op & 0xF8) == 0x90 || (op & 0xF8) == 0xB8) return Registers(op, d);
  if (op >= 0x70 && op < 0x80) {
    d.out->condition = op & 0xF;
    return d.Transfer(X86Op::JumpIf, 1);
  }
  switch (op) {
  case 0x68: d.out->size = d.StackSize(); return d.Set(X86Op::Push, {}, Immediate(d.in.Signed(4)));
  case 0x6A: d.out->size = d.StackSize(); return d.Set(X86Op::Push, {}, Immediate(d.in.Signed(1)));
  case 0x81: return AluImmediate(d, 4);
  case 0x83: return AluImmediate(d, 1);
  case 0xA1: d.out->size = d.OperandSize(); return d.Set(X86Op::Move, Register(0), AbsoluteAddress(d));
  case 0xA3: d.out->size = d.OperandSize(); return d.Set(X86Op::Move, AbsoluteAddress(d), Register(0));
  case 0xA9: d.out->size = d.OperandSize(); d.out->alu = AluOp::Test;
    return d.Set(X86Op::Alu, Register(0), Immediate(d.in.Signed(4)));
  case 0xC2: d.in.Unsigned(2); d.out->size = d.StackSize(); return d.Set(X86Op::Return, {}, {});
  case 0xC3: d.out->size = d.StackSize(); return d.Set(X86Op::Return, {}, {});
  case 0xCC: return d.Set(X86Op::Trap, {}, {});
  case 0xE8: return d.Transfer(X86Op::Call, 4);
  case 0xE9: return d.Transfer(X86Op::Jump, 4);
  case 0xEB: return d.Transfer(X86Op::Jump, 1);
  case 0xFF: return Group5(d);
  default: return Moves(op, d);
  }
}

bool TwoByte(uint8_t op, Decoding& d) {
  if (op == 0x1F) {
    d.ReadModRm(); // a hint: the processor reads no memory
    return d.Set(X86Op::Nop, {}, {});
  }
  if (op >= 0x80 && op < 0x90) {
    d.out->condition = op & 0xF;
    return d.Transfer(X86Op::JumpIf, 4);
  }
  return false;
}

// Turns what is counted from the instruction's end into addresses.
void MakeAbsolute(Decoding& d, uint64_t address) {
  const uint64_t end = address + d.out->length;
  if (d.relative) d.out->src.value = WrapToWidth(end + d.out->src.value, d.width);
  if (!d.modrm.ripRelative) return;
  X86Operand& memory = d.out->dst.kind == OperandKind::Memory ? d.out->dst : d.out->src;
  memory.value = WrapToWidth(end + memory.value, d.width);
}

} // namespace

bool DecodeX86(const uint8_t* bytes, uint32_t count, uint64_t address, CodeWidth width, X86Instruction* out) {
  *out = X86Instruction{};
  Decoding d{Cursor{bytes, count}, width, out, Prefixes{}, ModRm{}};
  uint8_t op = d.in.Byte();
  // Operand size, and CS or DS, which flat code runs with at base 0 (branch hints, padding).
  while (d.in.ok && (op == 0x66 || op == 0x2E || op == 0x3E)) {
    d.prefixes.operand16 = d.prefixes.operand16 || op == 0x66;
    op = d.in.Byte();
  }
  if (width == CodeWidth::Bits64 && (op & 0xF0) == 0x40) {
    d.prefixes.rex = op & 0xF;
    op = d.in.Byte();
  }
  const bool decoded = d.in.ok && (op == 0x0F ? TwoByte(d.in.Byte(), d) : OneByte(op, d));
  // 16-bit operands are followed only where they change nothing: the NOPs of padding.
  if (!decoded || !d.in.ok || (d.prefixes.operand16 && out->op != X86Op::Nop)) {
    *out = X86Instruction{};
    return false;
  }
  out->length = d.in.pos;
  MakeAbsolute(d, address);
  return true;
}
