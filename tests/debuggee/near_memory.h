// Memory of this program's own for code that a jump of 32-bit displacement (E9 rel32) from a
// module must reach: in a 64-bit process within 2 GB above the module's base, where a plain
// allocation may lie farther; in a 32-bit one anywhere.
#pragma once

#include <windows.h>

#include <cstddef>

// Committed memory of that protection, or null.
void* AllocateNear(const void* module, size_t size, DWORD protection);
