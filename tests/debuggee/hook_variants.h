// Inline hooks as others write them: the same destination reached by instruction sequences that
// set a register, store and load a variable of this program, push a value and return, or take a
// conditional jump whose flags are set just before it. Each is written over a function's first
// bytes (a hot patch also over the five above it). A 64-bit build writes 64-bit code: its own
// set of variants, the register and RIP-relative forms 64-bit hooks take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_swaps.h"

struct VariantWrite {
  int32_t offset; // from the function's start
  Bytes bytes;
};

struct VariantPlan {
  std::vector<VariantWrite> writes;
  // False for the variants whose destination the bytes leave open (a register they never set,
  // flags not known, a stack pointer moved, a breakpoint).
  bool determined = false;
  // A variable of this program that the hook reads or stores to, to be reported before its patch;
  // 0 for none.
  uintptr_t pointer = 0;
};

// What variant NAME writes at the function at `at` to lead to target. Fails on an unknown name,
// and on a target beyond the reach of the variant's 32-bit displacement.
VariantPlan HookVariant(const std::string& name, uintptr_t at, uintptr_t target);

// Whether a displacement (rel32) of an instruction ending at `next` reaches target.
bool WithinReach(uintptr_t next, uintptr_t target);

// A jump from `at` to target: E9 rel32 where it reaches, else (64-bit code only) FF 25 00000000
// followed by the 8-byte address.
Bytes JumpAnywhere(uintptr_t at, uintptr_t target);

// The displacement (rel32) of an instruction ending at `next` that leads to target; fails
// beyond its reach.
uint32_t Displacement(uintptr_t next, uintptr_t target);

// JMP through the variable at pointer (FF 25): its absolute address in 32-bit code, RIP-relative
// in 64-bit code.
Bytes JumpThrough(uintptr_t at, uintptr_t pointer);
