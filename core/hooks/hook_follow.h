// Where a patch leads, found by following its instructions as the processor would, from the
// patched address up to the patch's end, with what the bytes determine: constants in registers and on the stack, the
// flags they set, the memory the patch itself writes and the debuggee's memory as it stands. It
// executes nothing and writes nothing. It stops at the transfer that ends the patch (a jump or call,
// a return, a conditional jump whose flags are known to take it), at an instruction it does not
// follow or a conditional jump it cannot decide, at a store it cannot place, at an instruction that
// starts where the patch has ended (the code there is not the patch's), and after
// kMaxFollowedInstructions; it only ever goes forward, so it never loops. Pure but for the reads
// through DebuggeeMemory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/hooks/x86_instruction.h"

constexpr uint32_t kMaxFollowedInstructions = 32;
constexpr size_t kFollowKindSize = 32;
constexpr size_t kFollowPathSize = 1536;

struct FollowedHook {
  bool transfer = false; // the walk reached the transfer that ends it, which kind names
  bool hasDestination = false;
  uint64_t destination = 0;
  uint32_t instructions = 0; // followed, the transfer included
  // "JMP", "CALL", "JMP [ptr]", "CALL [ptr]", "JMP reg", "CALL reg", "PUSH/RETN", "RETN",
  // "JZ (always)", with the mnemonic that made a register's, pointer's or return address's value
  // in front ("LEA/JMP reg", "LEA/PUSH/RETN"); "patch" when no transfer was reached.
  char kind[kFollowKindSize] = "patch";
  // What each instruction followed did, "; " between them ("LEA EAX=0x004015B0; JMP EAX"), when
  // more than one was followed to the transfer.
  char path[kFollowPathSize] = "";
};

// end: one past the patch's last changed byte.
FollowedHook FollowHook(uint64_t address, uint64_t end, CodeWidth width, DebuggeeMemory& memory);
