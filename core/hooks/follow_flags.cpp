#include "core/hooks/follow_flags.h"

namespace {

uint64_t SignBit(uint8_t size) { return uint64_t{1} << (size * 8 - 1); }

Flags ResultFlags(uint64_t result, uint8_t size, bool carry, bool overflow) {
  Flags flags;
  flags.known = kCarry | kZero | kSign | kOverflow;
  flags.set = static_cast<uint8_t>((carry ? kCarry : 0) | (result == 0 ? kZero : 0) |
                                   ((result & SignBit(size)) ? kSign : 0) | (overflow ? kOverflow : 0));
  return flags;
}

// A result that holds whatever dst held: r XOR r, r SUB r, r AND 0, r OR all ones.
bool Determined(AluOp op, Known src, bool sameRegister, uint8_t size, uint64_t* result) {
  const uint64_t ones = OperandBits(~uint64_t{0}, size);
  if ((op == AluOp::Xor || op == AluOp::Sub || op == AluOp::Cmp) && sameRegister) {
    *result = 0;
    return true;
  }
  if (!src.known) return false;
  if ((op == AluOp::And || op == AluOp::Test) && OperandBits(src.value, size) == 0) {
    *result = 0;
    return true;
  }
  if (op == AluOp::Or && OperandBits(src.value, size) == ones) {
    *result = ones;
    return true;
  }
  return false;
}

uint64_t Compute(AluOp op, uint64_t a, uint64_t b, uint8_t size, bool* carry, bool* overflow) {
  const uint64_t sign = SignBit(size);
  *carry = false;
  *overflow = false;
  switch (op) {
  case AluOp::Add: {
    const uint64_t r = OperandBits(a + b, size);
    *carry = r < a;
    *overflow = ((a ^ r) & (b ^ r) & sign) != 0;
    return r;
  }
  case AluOp::Sub:
  case AluOp::Cmp: {
    const uint64_t r = OperandBits(a - b, size);
    *carry = a < b;
    *overflow = ((a ^ b) & (a ^ r) & sign) != 0;
    return r;
  }
  case AluOp::Or: return a | b;
  case AluOp::Xor: return a ^ b;
  default: return a & b; // And, Test
  }
}

bool Logic(AluOp op) { return op == AluOp::Or || op == AluOp::And || op == AluOp::Xor || op == AluOp::Test; }

bool Bit(Flags flags, uint8_t bit) { return (flags.set & bit) != 0; }

} // namespace

Known KnownValue(uint64_t value, const char* origin) {
  Known known;
  known.known = true;
  known.value = value;
  known.origin = origin;
  return known;
}

uint64_t OperandBits(uint64_t value, uint8_t size) { return size == 8 ? value : value & 0xFFFFFFFFu; }

AluOutcome Alu(AluOp op, Known dst, Known src, bool sameRegister, uint8_t size, const char* origin) {
  AluOutcome out;
  const bool writes = op != AluOp::Cmp && op != AluOp::Test;
  out.result = writes ? Known{} : dst;
  uint64_t result = 0;
  bool carry = false;
  bool overflow = false;
  if (dst.known && src.known) {
    result = Compute(op, OperandBits(dst.value, size), OperandBits(src.value, size), size, &carry, &overflow);
    if (writes) out.result = KnownValue(result, dst.origin);
  } else if (Determined(op, src, sameRegister, size, &result)) {
    if (writes) out.result = KnownValue(result, origin);
  } else {
    // Logic leaves the carry and the overflow clear whatever the operands.
    if (Logic(op)) out.flags.known = kCarry | kOverflow;
    return out;
  }
  out.flags = ResultFlags(result, size, carry, overflow);
  return out;
}

AluOutcome Step(Known dst, int step, uint8_t size, Flags before) {
  AluOutcome out;
  const Flags carry{static_cast<uint8_t>(before.known & kCarry), static_cast<uint8_t>(before.set & kCarry)};
  if (!dst.known) {
    out.flags = carry;
    return out;
  }
  const uint64_t a = OperandBits(dst.value, size);
  const uint64_t r = OperandBits(step > 0 ? a + 1 : a - 1, size);
  const uint64_t sign = SignBit(size);
  const bool overflow = step > 0 ? r == sign : a == sign;
  out.result = KnownValue(r, dst.origin);
  out.flags = ResultFlags(r, size, false, overflow);
  out.flags.known = static_cast<uint8_t>((out.flags.known & ~kCarry) | carry.known);
  out.flags.set = static_cast<uint8_t>((out.flags.set & ~kCarry) | carry.set);
  return out;
}

int ConditionHolds(uint8_t condition, Flags flags) {
  uint8_t needs = 0;
  switch (condition >> 1) {
  case 0: needs = kOverflow; break;
  case 1: needs = kCarry; break;
  case 2: needs = kZero; break;
  case 3: needs = kCarry | kZero; break;
  case 4: needs = kSign; break;
  case 5: return -1; // parity
  case 6: needs = kSign | kOverflow; break;
  default: needs = kZero | kSign | kOverflow; break;
  }
  if ((flags.known & needs) != needs) return -1;
  bool holds = false;
  switch (condition >> 1) {
  case 0: holds = Bit(flags, kOverflow); break;
  case 1: holds = Bit(flags, kCarry); break;
  case 2: holds = Bit(flags, kZero); break;
  case 3: holds = Bit(flags, kCarry) || Bit(flags, kZero); break;
  case 4: holds = Bit(flags, kSign); break;
  case 6: holds = Bit(flags, kSign) != Bit(flags, kOverflow); break;
  default: holds = Bit(flags, kZero) || Bit(flags, kSign) != Bit(flags, kOverflow); break;
  }
  return (condition & 1) ? !holds : holds;
}

const char* ConditionText(uint8_t condition) {
  static const char* const kTexts[16] = {"JO", "JNO", "JB",  "JAE", "JZ", "JNZ", "JBE", "JA",
                                         "JS", "JNS", "JP",  "JNP", "JL", "JGE", "JLE", "JG"};
  return kTexts[condition & 0xF];
}
