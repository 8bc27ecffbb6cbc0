// What a hook's follower knows while it walks: the registers, the stack the patch pushed onto (its
// slots counted from where the stack pointer stood when the patch was entered), the flags, and the
// memory the patch itself wrote. Memory it did not write is read from the debuggee as it stands.
// The stack is the thread's own, which no absolute address of the patch names: pushes and stores
// are kept apart.
#pragma once

#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/hooks/follow_flags.h"
#include "core/hooks/x86_instruction.h"

// Stores of one walk kept; a further one ends it.
constexpr uint32_t kMaxFollowedStores = 16;
// Stack slots either side of the entry: more than the instructions a walk takes.
constexpr int kFollowStackReach = 64;

class FollowState {
public:
  FollowState(CodeWidth width, DebuggeeMemory& memory) : width_(width), memory_(memory) {}

  // The stack pointer's own value is never known: where the stack lies is not.
  Known Register(uint8_t reg) const;
  // A write of size bytes (4 zero-extends in 64-bit code); any but a push's or pop's to the stack
  // pointer loses the stack.
  void SetRegister(uint8_t reg, Known value, uint8_t size);
  // The value of a register, an immediate (origin as given) or memory (read here).
  Known Operand(const X86Operand& operand, uint8_t size, const char* origin);
  // Where a memory operand points, when its registers are known.
  bool Address(const X86Operand& memory, uint64_t* address) const;
  // size bytes at address: the patch's own store when one covers them exactly, not known when one
  // covers them in part, else the debuggee's bytes.
  Known Load(uint64_t address, uint8_t size);
  // False when no room is left to keep it.
  bool Store(uint64_t address, uint8_t size, Known value);
  // Whether a store of the patch lies over any of [address, address + length).
  bool Overwritten(uint64_t address, uint32_t length) const;
  void Push(Known value);
  Known Pop();
  // A store of size bytes at [stack pointer + displacement] into the one slot that holds them all,
  // part of a known value making a known one: PUSH imm32 and MOV [RSP+4],imm32 give a slot of
  // "PUSH/MOV". False when the stack is lost or no slot within reach holds the bytes.
  bool StoreOnStack(int64_t displacement, uint8_t size, Known value);

  Flags flags;

private:
  struct StoreRecord {
    uint64_t address;
    uint8_t size;
    Known value;
  };

  CodeWidth width_;
  DebuggeeMemory& memory_;
  Known registers_[16];
  Known stack_[2 * kFollowStackReach + 1];
  int depth_ = 0;           // slots pushed since the entry, less those popped
  bool stackLost_ = false;  // the stack pointer was set otherwise: no slot is known
  StoreRecord stores_[kMaxFollowedStores];
  uint32_t storeCount_ = 0;
};
