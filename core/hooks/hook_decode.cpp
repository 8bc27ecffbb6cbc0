#include "core/hooks/hook_decode.h"

namespace {

constexpr uint8_t kJumpRel32 = 0xE9;
constexpr uint8_t kJumpRel8 = 0xEB;
constexpr uint8_t kCallRel32 = 0xE8;
constexpr uint8_t kPushImm32 = 0x68;
constexpr uint8_t kReturn = 0xC3;
constexpr uint8_t kReturnImm16 = 0xC2;
constexpr uint8_t kBreakpoint = 0xCC;
constexpr uint8_t kGroup5 = 0xFF;                 // with ModRM 25: JMP [abs32]; E0+r: JMP r; D0+r: CALL r
constexpr uint8_t kMoveImm32 = 0xB8;              // B8+r
constexpr uint8_t kHotPatchBack[] = {0xEB, 0xF9}; // JMP back 7 bytes: to the E9 just above

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Where a relative jump or call of length bytes at address with this displacement leads; the
// processor's arithmetic wraps at 2^32.
uint32_t RelativeTarget(uint32_t address, uint32_t length, uint32_t displacement) {
  return address + length + displacement;
}

HookDecode To(HookKind kind, uint32_t destination) {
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

// A short jump's target; where the long jump there leads when it holds one.
HookDecode ShortJump(uint32_t address, uint8_t displacement, DebuggeeMemory& memory) {
  const uint32_t target = RelativeTarget(
      address, 2, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(displacement))));
  uint8_t there[5];
  if (uint64_t{target} + sizeof there <= 0x100000000ull && memory.Read(target, there, sizeof there) &&
      there[0] == kJumpRel32)
    return To(HookKind::Jump, RelativeTarget(target, 5, Get32(there + 1)));
  return To(HookKind::Jump, target);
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

HookDecode DecodeHook(uint32_t address, const uint8_t* bytes, uint32_t count, DebuggeeMemory& memory) {
  if (count == 0) return Kind(HookKind::Patch);
  const uint8_t op = bytes[0];
  if (op == kJumpRel32 && count >= 5) {
    HookDecode decode = To(HookKind::Jump, RelativeTarget(address, 5, Get32(bytes + 1)));
    if (count >= 7 && bytes[5] == kHotPatchBack[0] && bytes[6] == kHotPatchBack[1]) {
      decode.hotPatch = true;
      decode.function = address + 5;
    }
    return decode;
  }
  if (op == kJumpRel8 && count >= 2) return ShortJump(address, bytes[1], memory);
  if (op == kCallRel32 && count >= 5) return To(HookKind::Call, RelativeTarget(address, 5, Get32(bytes + 1)));
  if (op == kGroup5 && count >= 6 && bytes[1] == 0x25) {
    uint8_t pointer[4];
    const uint32_t at = Get32(bytes + 2);
    if (uint64_t{at} + sizeof pointer <= 0x100000000ull && memory.Read(at, pointer, sizeof pointer))
      return To(HookKind::JumpPointer, Get32(pointer));
    return Kind(HookKind::JumpPointer);
  }
  if (op == kPushImm32 && count >= 6 && bytes[5] == kReturn) return To(HookKind::PushReturn, Get32(bytes + 1));
  if ((op & 0xF8) == kMoveImm32 && count >= 7 && bytes[5] == kGroup5) {
    const uint8_t reg = op & 7;
    if (bytes[6] == (0xE0 | reg)) return To(HookKind::MoveJump, Get32(bytes + 1));
    if (bytes[6] == (0xD0 | reg)) return To(HookKind::MoveCall, Get32(bytes + 1));
  }
  if (op == kBreakpoint) return Kind(HookKind::Breakpoint);
  if (op == kReturn || (op == kReturnImm16 && count >= 3)) return Kind(HookKind::Return);
  return Kind(HookKind::Patch);
}
