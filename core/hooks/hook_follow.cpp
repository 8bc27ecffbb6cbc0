#include "core/hooks/hook_follow.h"

#include <cstdarg>
#include <cstring>

#include "core/base/line_text.h"
#include "core/hooks/follow_state.h"

namespace {

enum class Next { Go, Stop, End };

const char* AluText(AluOp op) {
  static const char* const kTexts[] = {"ADD", "OR", "ADC", "SBB", "AND", "SUB", "XOR", "CMP", "TEST"};
  return kTexts[static_cast<int>(op)];
}

const char* RegisterText(uint8_t reg, uint8_t size) {
  static const char* const kNames32[16] = {"EAX", "ECX", "EDX",  "EBX",  "ESP",  "EBP",  "ESI",  "EDI",
                                           "R8D", "R9D", "R10D", "R11D", "R12D", "R13D", "R14D", "R15D"};
  static const char* const kNames64[16] = {"RAX", "RCX", "RDX", "RBX", "RSP", "RBP", "RSI", "RDI",
                                           "R8",  "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
  return (size == 8 ? kNames64 : kNames32)[reg & 15];
}

// A value read from memory as it stands takes the mnemonic that read it.
Known ReadBy(Known value, const X86Operand& from, const char* mnemonic) {
  if (value.known && from.kind == OperandKind::Memory && value.origin[0] == '\0') value.origin = mnemonic;
  return value;
}

class Walk {
public:
  Walk(uint64_t address, uint64_t end, CodeWidth width, DebuggeeMemory& memory, FollowedHook& out)
      : pc_(address), start_(address), end_(end), width_(width), memory_(memory), state_(width, memory), out_(out) {}

  void Run() {
    for (uint32_t k = 0; k < kMaxFollowedInstructions; ++k) {
      X86Instruction instruction;
      if (Wrap(pc_ - start_) >= Wrap(end_ - start_) || !Fetch(&instruction)) break;
      const Next next = Execute(instruction);
      if (next == Next::Stop) break;
      ++out_.instructions;
      if (next == Next::End) {
        out_.transfer = true;
        if (out_.instructions < 2) out_.path[0] = '\0';
        return;
      }
      pc_ = Wrap(pc_ + instruction.length);
    }
    FormatCut(out_.kind, sizeof out_.kind, "%s", "patch");
    out_.path[0] = '\0';
  }

private:
  uint64_t Wrap(uint64_t value) const { return WrapToWidth(value, width_); }

  // The instruction at pc_, from its bytes as they stand, unless the patch wrote over them. Where
  // the next 15 bytes cannot all be read, as many as can, one by one.
  bool Fetch(X86Instruction* instruction) {
    uint8_t bytes[kMaxInstructionLength];
    uint32_t count = 0;
    const uint64_t top = AddressSpaceTop(width_);
    if (pc_ + kMaxInstructionLength <= top && memory_.Read(pc_, bytes, kMaxInstructionLength))
      count = kMaxInstructionLength;
    else
      while (count < kMaxInstructionLength && pc_ + count < top && memory_.Read(pc_ + count, bytes + count, 1))
        ++count;
    return DecodeX86(bytes, count, pc_, width_, instruction) && !state_.Overwritten(pc_, instruction->length);
  }

  const char* Hex(Known value, char* out, size_t capacity) const {
    if (!value.known)
      FormatCut(out, capacity, "?");
    else if (width_ == CodeWidth::Bits32)
      FormatCut(out, capacity, "0x%08llX", static_cast<unsigned long long>(value.value));
    else
      FormatCut(out, capacity, "0x%016llX", static_cast<unsigned long long>(value.value));
    return out;
  }

  void AddStep(const char* format, ...) LINE_TEXT_PRINTF(2, 3) {
    size_t used = 0;
    while (out_.path[used] != '\0') ++used;
    if (used > 0) used += FormatCut(out_.path + used, sizeof out_.path - used, "; ");
    va_list values;
    va_start(values, format);
    FormatCutV(out_.path + used, sizeof out_.path - used, format, values);
    va_end(values);
  }

  // A register's new value, and its step.
  void SetRegister(const char* mnemonic, uint8_t reg, Known value, uint8_t size) {
    state_.SetRegister(reg, value, size);
    char hex[24];
    AddStep("%s %s=%s", mnemonic, RegisterText(reg, size), Hex(value, hex, sizeof hex));
  }

  // The transfer that ends the walk: kind is origin's mnemonic (if any) and base.
  Next End(const char* origin, const char* base, Known target) {
    FormatCut(out_.kind, sizeof out_.kind, "%s%s%s", origin, origin[0] != '\0' ? "/" : "", base);
    out_.hasDestination = target.known;
    out_.destination = target.value;
    return Next::End;
  }

  Next Move(const X86Instruction& in) {
    const Known value = ReadBy(state_.Operand(in.src, in.size, "MOV"), in.src, "MOV");
    if (in.dst.kind == OperandKind::Register) {
      SetRegister("MOV", in.dst.reg, value, in.size);
      return Next::Go;
    }
    if (OnStack(in.dst)) return StoreOnStack(in, value);
    uint64_t address = 0;
    if (!state_.Address(in.dst, &address) || !state_.Store(address, in.size, value)) return Next::Stop;
    char at[24];
    char hex[24];
    AddStep("MOV [%s]=%s", Hex(KnownValue(address, ""), at, sizeof at), Hex(value, hex, sizeof hex));
    return Next::Go;
  }

  // 64-bit code pushes at most 32 bits of an address, so its absolute jumps finish the pushed slot
  // with a store above the stack pointer; 32-bit code's stores there are not followed.
  bool OnStack(const X86Operand& memory) const {
    return width_ == CodeWidth::Bits64 && memory.base == kStackPointer && memory.index == kNoRegister;
  }

  Next StoreOnStack(const X86Instruction& in, Known value) {
    const int64_t displacement = static_cast<int64_t>(in.dst.value);
    if (!state_.StoreOnStack(displacement, in.size, value)) return Next::Stop;
    char hex[24];
    AddStep("MOV [RSP%c0x%llX]=%s", displacement < 0 ? '-' : '+',
            static_cast<unsigned long long>(displacement < 0 ? 0 - in.dst.value : in.dst.value),
            Hex(value, hex, sizeof hex));
    return Next::Go;
  }

  Next Lea(const X86Instruction& in) {
    uint64_t address = 0;
    const bool known = state_.Address(in.src, &address);
    SetRegister("LEA", in.dst.reg, known ? KnownValue(address, "LEA") : Known{}, in.size);
    return Next::Go;
  }

  Next Push(const X86Instruction& in) {
    const Known value = ReadBy(state_.Operand(in.src, in.size, "PUSH"), in.src, "PUSH");
    state_.Push(value);
    char hex[24];
    AddStep("PUSH %s", Hex(value, hex, sizeof hex));
    return Next::Go;
  }

  Next Arithmetic(const X86Instruction& in) {
    if (in.dst.kind != OperandKind::Register) return Next::Stop; // memory it would change
    const char* mnemonic = AluText(in.alu);
    const Known dst = state_.Register(in.dst.reg);
    const Known src = ReadBy(state_.Operand(in.src, in.size, mnemonic), in.src, mnemonic);
    const bool same = in.src.kind == OperandKind::Register && in.src.reg == in.dst.reg;
    const AluOutcome outcome = Alu(in.alu, dst, src, same, in.size, mnemonic);
    state_.flags = outcome.flags;
    if (in.alu == AluOp::Cmp || in.alu == AluOp::Test)
      AddStep("%s", mnemonic);
    else
      SetRegister(mnemonic, in.dst.reg, outcome.result, in.size);
    return Next::Go;
  }

  Next IncDec(const X86Instruction& in) {
    if (in.dst.kind != OperandKind::Register) return Next::Stop;
    const AluOutcome outcome = Step(state_.Register(in.dst.reg), in.op == X86Op::Inc ? 1 : -1, in.size, state_.flags);
    state_.flags = outcome.flags;
    SetRegister(in.op == X86Op::Inc ? "INC" : "DEC", in.dst.reg, outcome.result, in.size);
    return Next::Go;
  }

  Next Exchange(const X86Instruction& in) {
    if (in.dst.kind != OperandKind::Register || in.src.kind != OperandKind::Register) return Next::Stop;
    const Known a = state_.Register(in.dst.reg);
    const Known b = state_.Register(in.src.reg);
    state_.SetRegister(in.dst.reg, b, in.size);
    state_.SetRegister(in.src.reg, a, in.size);
    AddStep("XCHG %s,%s", RegisterText(in.dst.reg, in.size), RegisterText(in.src.reg, in.size));
    return Next::Go;
  }

  // JMP or CALL: relative, to a register, or through memory.
  Next Transfer(const X86Instruction& in) {
    const bool jump = in.op == X86Op::Jump;
    const char* mnemonic = jump ? "JMP" : "CALL";
    char hex[24];
    if (in.src.kind == OperandKind::Immediate) {
      AddStep("%s %s", mnemonic, Hex(KnownValue(in.src.value, ""), hex, sizeof hex));
      return End("", mnemonic, KnownValue(in.src.value, ""));
    }
    if (in.src.kind == OperandKind::Register) {
      const Known target = state_.Register(in.src.reg);
      AddStep("%s %s", mnemonic, RegisterText(in.src.reg, in.size));
      return End(target.known ? target.origin : "", jump ? "JMP reg" : "CALL reg", target);
    }
    uint64_t address = 0;
    const bool placed = state_.Address(in.src, &address);
    const Known target = placed ? state_.Load(address, in.size) : Known{};
    AddStep("%s [%s]", mnemonic, Hex(placed ? KnownValue(address, "") : Known{}, hex, sizeof hex));
    return End(target.known ? target.origin : "", jump ? "JMP [ptr]" : "CALL [ptr]", target);
  }

  Next JumpIf(const X86Instruction& in) {
    const int holds = ConditionHolds(in.condition, state_.flags);
    if (holds < 0) return Next::Stop;
    const char* mnemonic = ConditionText(in.condition);
    AddStep("%s %s", mnemonic, holds ? "taken" : "not taken");
    if (!holds) return Next::Go;
    char kind[kFollowKindSize];
    FormatCut(kind, sizeof kind, "%s (always)", mnemonic);
    return End("", kind, KnownValue(in.src.value, ""));
  }

  Next Return() {
    const Known target = state_.Pop();
    AddStep("RETN");
    if (!target.known) return End("", "RETN", target);
    // A value the pushes made names them ("PUSH/RETN", "PUSH/MOV/RETN"); a register pushed names
    // what made its value ("LEA/PUSH/RETN").
    if (std::strncmp(target.origin, "PUSH", 4) == 0) return End(target.origin, "RETN", target);
    return End(target.origin, "PUSH/RETN", target);
  }

  Next Execute(const X86Instruction& in) {
    switch (in.op) {
    case X86Op::Nop: AddStep("NOP"); return Next::Go;
    case X86Op::Move: return Move(in);
    case X86Op::Lea: return Lea(in);
    case X86Op::Push: return Push(in);
    case X86Op::Pop: SetRegister("POP", in.dst.reg, state_.Pop(), in.size); return Next::Go;
    case X86Op::Alu: return Arithmetic(in);
    case X86Op::Inc:
    case X86Op::Dec: return IncDec(in);
    case X86Op::Exchange: return Exchange(in);
    case X86Op::Jump:
    case X86Op::Call: return Transfer(in);
    case X86Op::JumpIf: return JumpIf(in);
    case X86Op::Return: return Return();
    default: return Next::Stop;
    }
  }

  uint64_t pc_;
  uint64_t start_;
  uint64_t end_;
  CodeWidth width_;
  DebuggeeMemory& memory_;
  FollowState state_;
  FollowedHook& out_;
};

} // namespace

FollowedHook FollowHook(uint64_t address, uint64_t end, CodeWidth width, DebuggeeMemory& memory) {
  FollowedHook out;
  Walk(address, end, width, memory, out).Run();
  return out;
}
