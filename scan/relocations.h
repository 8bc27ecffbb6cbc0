// Base relocations: the loader adds the difference between a module's actual base and its
// preferred one to every absolute address the file lists. Applying the same to the file image
// makes it comparable with the loaded code. Pure functions of their arguments: any thread may call
// them.
#pragma once

#include <cstdint>

#include "pe_headers.h"

struct RelocationCount {
    uint32_t applied = 0;
    uint32_t rejected = 0;  // malformed blocks, unknown types, targets outside the image or file
};

// The file offset of the `length` bytes at rva, when they lie wholly in the headers or wholly in
// one section's raw data inside the file.
bool RvaToFileOffset(const uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint32_t rva,
                     uint32_t length, uint32_t* offset);

// Relocates the file image in place by delta (actual base minus preferred base).
RelocationCount ApplyRelocations(uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint32_t delta);
