// Whether the debuggee's code and addresses are 32 or 64 bits wide. The plug-in makes it known once,
// at its initialisation, before any scan: a 32-bit debugger's debuggees are 32-bit, a 64-bit one's
// are 64-bit. Until then it is 32-bit.
#pragma once

#include <cstdint>

enum class CodeWidth { Bits32, Bits64 };

void UseTargetWidth(CodeWidth width);
CodeWidth TargetWidth();

// One past the highest address code of that width can use: 2^32, or the top of a 64-bit
// process's user address space; without a width, the debuggee's.
uint64_t AddressSpaceTop(CodeWidth width);
uint64_t AddressSpaceTop();

// An address as code of that width computes it: modulo 2^32 in 32-bit code.
uint64_t WrapToWidth(uint64_t address, CodeWidth width);
// The address offset bytes past base, as the debuggee's code computes it.
uint64_t AddressPlus(uint64_t base, uint64_t offset);
