// Inline hooks as others write them: the same destination reached by instruction sequences that
// set a register, store and load a variable of this program, push a value and return, or take a
// conditional jump whose flags are set just before it. Each is written over a function's first
// bytes (a hot patch also over the five above it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_swaps.h"

struct VariantWrite {
  int32_t offset; // from the function's start
  Bytes bytes;
};

// What variant NAME writes at the function at `at` to lead to target; determined is false for
// the variants whose destination the bytes leave open (a register they never set, flags not
// known, a stack pointer moved). Fails on an unknown name.
std::vector<VariantWrite> HookVariant(const std::string& name, uint32_t at, uint32_t target, bool* determined);

// The variable the variants store to and load from; it holds its own address until then, so a
// reader of memory as it stands would be misled.
uint32_t VariantSlot();
