// What a patch does, read from its first instruction's bytes in memory: where a jump, a call or a
// pushed return address leads, or that it stops or traps the code there. It names what DecodeX86
// decodes, in the encodings hooks are written with. Pure but for the reads through DebuggeeMemory.
#pragma once

#include <cstdint>

#include "core/base/code_width.h"
#include "core/base/debuggee_memory.h"

enum class HookKind {
  Jump,        // E9 rel32, or EB rel8
  Call,        // E8 rel32
  JumpPointer, // FF 25 abs32 (64-bit: RIP+disp32): jumps where the pointer there points
  PushReturn,  // 68 imm32, C3 (64-bit: the immediate sign-extended)
  MoveJump,    // B8+r imm32 (64-bit: REX B8+r imm32 or imm64), FF E0+r (the same register, REX.B with it)
  MoveCall,    // the same, FF D0+r
  Breakpoint,  // CC
  Return,      // C3, or C2 imm16
  Patch,       // anything else
};

// "JMP", "CALL", "JMP [ptr]", "PUSH/RETN", "MOV/JMP reg", "MOV/CALL reg", "INT3", "RETN", "patch".
const char* HookKindText(HookKind kind);

struct HookDecode {
  HookKind kind = HookKind::Patch;
  bool hasDestination = false;
  uint64_t destination = 0;
  // E9 rel32 at F-5 followed by EB F9 at F: the long jump in the free bytes above function F and
  // the short jump back to it. The patch is F's.
  bool hotPatch = false;
  uint64_t function = 0; // F, when hotPatch
};

// Decodes the instruction at address from bytes[0..count) (its bytes in memory; fewer than an
// instruction needs gives Patch) as code of the width. The pointer of FF 25 (as wide as the code)
// is taken from bytes where they hold it (the 14-byte FF 25 00000000 imm64 of 64-bit code), else
// read through memory (unreadable: no destination, kind kept); so is the target of EB rel8, which
// leads on to where an E9 rel32 there leads (a hot patch's short jump).
HookDecode DecodeHook(uint64_t address, const uint8_t* bytes, uint32_t count, CodeWidth width,
                      DebuggeeMemory& memory);
