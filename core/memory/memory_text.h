// The Memory lines of the walk after an all-modules hook search. Texts from the debuggee (export
// names, paths) show bytes below 0x20 and 0x7F as '?'. Addresses in eight upper-case hexadecimal
// digits.
#pragma once

#include <cstddef>

#include "core/base/finding.h"

// Room for any Memory line: a name of 255 characters, a path of 259 and an instruction of 255.
constexpr size_t kMemoryLineCapacity = 1024;

// The Memory line of a place:
//   "Memory - [0x00A30000] 0x6000 bytes, private RWX, PE image "handmap.dll" (not in the module
//    list), entry point 0x00A31280, 9 sections; 2 hooks lead here"
//   "Memory - [0x00A51000] 0x1000 bytes, private RX, PE image at 0x00A50000, headers erased (not in
//    the module list); 1 hook leads here" (", 9 sections" behind the brackets when a section table
//    is left)
//   "Memory - [0x10000000] 0x9000 bytes, mapped image of c:\dir\unlinked.dll (not in the module
//    list); no hook leads here" ("mapped image, its file unknown" without a path)
//   "Memory - [0x00A70000] 0x1000 bytes, private RWX, code, first instruction PUSH EBP; 1 hook
//    leads here" ("first instruction unreadable" without one; "first instruction at
//    0x00A70000+0x1000 PUSH EBP" when the code opens with zeros)
// with ", allocated RWX" behind the protection when no region is executable now. About the walk
// as a whole: "Memory - 12 more regions outside every module" (the reason).
// Writes into out (capacity counts the NUL; nothing when it is 0), cut to fit; returns the length.
size_t FormatMemoryLine(char* out, size_t capacity, const MemoryFinding& finding);

// The record's word for what a place holds: "pe_image", "headers_erased", "mapped_image", "code".
const char* MemoryContentWord(MemoryContent content);
