#include "core/hooks/hook_decode.h"

#include <cstring>

#include "core/base/byte_view.h"
#include "core/hooks/x86_instruction.h"

namespace {

constexpr uint8_t kJumpRel32 = 0xE9;
constexpr uint8_t kJumpRel8 = 0xEB;
constexpr uint8_t kCallRel32 = 0xE8;
constexpr uint8_t kPushImm32 = 0x68;
constexpr uint8_t kReturn = 0xC3;
constexpr uint8_t kReturnImm16 = 0xC2;
constexpr uint8_t kBreakpoint = 0xCC;
constexpr uint8_t kGroup5 = 0xFF;         // with ModRM 25: JMP [abs32] or [RIP+disp32]; E0+r: JMP r; D0+r: CALL r
constexpr uint8_t kPointerModRm = 0x25;
constexpr uint8_t kMoveImmediate = 0xB8;  // B8+r
constexpr uint32_t kLongJumpLength = 5;   // E9 rel32
constexpr uint32_t kShortJumpLength = 2;  // EB rel8

// The patched code: its bytes as given, and the debuggee beyond them.
struct Code {
  uint64_t address;
  const uint8_t* bytes;
  uint32_t count;
  CodeWidth width;
  DebuggeeMemory& memory;

  // length bytes at at: from the given bytes where they hold all of them, else from the debuggee.
  bool Read(uint64_t at, uint8_t* out, uint32_t length) const {
    if (at >= address && at - address <= count && length <= count - (at - address)) {
      std::memcpy(out, bytes + (at - address), length);
      return true;
    }
    return at <= AddressSpaceTop(width) - length && memory.Read(at, out, length);
  }

  // The instruction at offset pos of the given bytes, and where its opcode byte lies: its first,
  // behind a REX prefix in 64-bit code. Any other prefix stands there instead, so only the plain
  // encodings a hook is written with are named.
  bool DecodeAt(uint32_t pos, X86Instruction* instruction, const uint8_t** opcode) const {
    if (pos > count || !DecodeX86(bytes + pos, count - pos, address + pos, width, instruction)) return false;
    const bool rex = width == CodeWidth::Bits64 && (bytes[pos] & 0xF0) == 0x40;
    *opcode = bytes + pos + (rex ? 1 : 0); // a decoded REX has its opcode behind it
    return true;
  }
};

HookDecode To(HookKind kind, uint64_t destination) {
  HookDecode decode;
  decode.kind = kind;
  decode.hasDestination = true;
  decode.destination = destination;
  return decode;
}

HookDecode Kind(HookKind kind) {
  HookDecode decode;
  decode.kind = kind;
  return decode;
}

// A long jump; with a short jump back onto it right behind, a hot patch of the function there.
HookDecode LongJump(const Code& code, const X86Instruction& jump) {
  HookDecode decode = To(HookKind::Jump, jump.src.value);
  X86Instruction back;
  const uint8_t* opcode = nullptr;
  if (code.DecodeAt(jump.length, &back, &opcode) && *opcode == kJumpRel8 && back.length == kShortJumpLength &&
      back.src.value == code.address) {
    decode.hotPatch = true;
    decode.function = WrapToWidth(code.address + jump.length, code.width);
  }
  return decode;
}

// A short jump's target; where the long jump there leads when it holds one.
HookDecode ShortJump(const Code& code, const X86Instruction& jump) {
  const uint64_t target = jump.src.value;
  uint8_t there[kLongJumpLength];
  X86Instruction next;
  if (code.Read(target, there, sizeof there) && there[0] == kJumpRel32 &&
      DecodeX86(there, sizeof there, target, code.width, &next))
    return To(HookKind::Jump, next.src.value);
  return To(HookKind::Jump, target);
}

// JMP [pointer]: where the pointer, as wide as the code, points.
HookDecode JumpPointer(const Code& code, const X86Instruction& jump) {
  const uint32_t size = code.width == CodeWidth::Bits64 ? 8 : 4;
  uint8_t pointer[8] = {};
  uint64_t destination = 0;
  if (!code.Read(WrapToWidth(jump.src.value, code.width), pointer, size) ||
      !ByteView{pointer, size}.ReadWord(0, size, &destination))
    return Kind(HookKind::JumpPointer);
  return To(HookKind::JumpPointer, destination);
}

// PUSH imm32 and RETN: the pushed value, as wide as the stack's slot.
HookDecode PushReturn(const Code& code, const X86Instruction& push) {
  X86Instruction next;
  const uint8_t* opcode = nullptr;
  if (!code.DecodeAt(push.length, &next, &opcode) || *opcode != kReturn) return Kind(HookKind::Patch);
  return To(HookKind::PushReturn, WrapToWidth(push.src.value, code.width));
}

// MOV reg,imm and a jump or call through the same register.
HookDecode MoveTransfer(const Code& code, const X86Instruction& move) {
  X86Instruction next;
  const uint8_t* opcode = nullptr;
  if (!code.DecodeAt(move.length, &next, &opcode) || *opcode != kGroup5 || next.src.kind != OperandKind::Register ||
      next.src.reg != move.dst.reg)
    return Kind(HookKind::Patch);
  if (next.op == X86Op::Jump) return To(HookKind::MoveJump, move.src.value);
  if (next.op == X86Op::Call) return To(HookKind::MoveCall, move.src.value);
  return Kind(HookKind::Patch);
}

} // namespace

const char* HookKindText(HookKind kind) {
  switch (kind) {
  case HookKind::Jump: return "JMP";
  case HookKind::Call: return "CALL";
  case HookKind::JumpPointer: return "JMP [ptr]";
  case HookKind::PushReturn: return "PUSH/RETN";
  case HookKind::MoveJump: return "MOV/JMP reg";
  case HookKind::MoveCall: return "MOV/CALL reg";
  case HookKind::Breakpoint: return "INT3";
  case HookKind::Return: return "RETN";
  case HookKind::Patch: return "patch";
  }
  return "patch";
}

HookDecode DecodeHook(uint64_t address, const uint8_t* bytes, uint32_t count, CodeWidth width,
                      DebuggeeMemory& memory) {
  const Code code{address, bytes, count, width, memory};
  X86Instruction first;
  const uint8_t* opcode = nullptr;
  if (!code.DecodeAt(0, &first, &opcode)) return Kind(HookKind::Patch);
  switch (*opcode) {
  case kJumpRel32: return LongJump(code, first);
  case kJumpRel8: return ShortJump(code, first);
  case kCallRel32: return To(HookKind::Call, first.src.value);
  case kGroup5:
    // decoded, so its ModRM byte follows
    return first.op == X86Op::Jump && opcode[1] == kPointerModRm ? JumpPointer(code, first) : Kind(HookKind::Patch);
  case kPushImm32: return PushReturn(code, first);
  case kBreakpoint: return Kind(HookKind::Breakpoint);
  case kReturn:
  case kReturnImm16: return Kind(HookKind::Return);
  default: return (*opcode & 0xF8) == kMoveImmediate ? MoveTransfer(code, first) : Kind(HookKind::Patch);
  }
}
