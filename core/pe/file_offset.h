// Where an RVA's bytes lie in a module's file: in its headers, or in the raw data of the section
// that holds them. Pure functions of their arguments: any thread may call them.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/pe_headers.h"

// Whether the section headers are in ascending order of RVA, as in every image the loader maps.
bool SectionsAscending(ByteView file, const PeHeaders& headers);

// The file offset of the `length` bytes at rva, when they lie wholly in the headers or wholly in
// the raw data, inside the file, of the last section starting at or below rva. The sections must
// be in ascending order (SectionsAscending).
bool RvaToFileOffset(const uint8_t* file, uint32_t fileSize, const PeHeaders& headers, uint32_t rva, uint32_t length,
                     uint32_t* offset);

// The same, with the section table read from headerBytes (the file's first bytes, holding it) and
// the place checked against the file's size: for a file of which only the headers were read.
bool RvaToFileOffsetIn(ByteView headerBytes, uint32_t fileSize, const PeHeaders& headers, uint32_t rva, uint32_t length,
                       uint32_t* offset);
