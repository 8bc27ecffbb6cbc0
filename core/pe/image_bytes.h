// A module's bytes addressed by RVA, whether from its file (mapped through the section table) or
// as loaded in the debuggee (base + RVA). The export table reader works over either.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/debuggee_memory.h"
#include "core/pe/pe_headers.h"

class ImageBytes {
public:
  virtual ~ImageBytes() = default;

  // Copies the length bytes at rva into out; false unless all of them lie in the image.
  virtual bool Read(uint32_t rva, uint8_t* out, uint32_t length) const = 0;

  // The little-endian values at rva; false, *out untouched, when they do not lie in the image.
  bool Read16(uint32_t rva, uint16_t* out) const;
  bool Read32(uint32_t rva, uint32_t* out) const;
};

// Longest text read from an image (a name, a forwarder), NUL included.
constexpr uint32_t kMaxImageText = 256;

// Texts are looked at up to this many bytes for their NUL: more than any linker writes for a name.
constexpr uint32_t kMaxImageTextScan = 4096;

// Reads the NUL-terminated text at rva into out (kMaxImageText bytes), cut to 255 characters;
// false, out unspecified, when no NUL lies before the image ends or within kMaxImageTextScan
// bytes. Near the end a chunk cannot be read whole, so the rest is read a byte at a time.
bool ReadImageText(const ImageBytes& image, uint32_t rva, char* out);

// A stretch of an image copied from its file or memory: the bytes [rva, rva + bytes.size); every
// read outside it fails. bytes must outlive it.
class WindowImageBytes : public ImageBytes {
public:
  WindowImageBytes(uint32_t rva, ByteView bytes) : rva_(rva), bytes_(bytes) {}
  bool Read(uint32_t rva, uint8_t* out, uint32_t length) const override;

private:
  uint32_t rva_;
  ByteView bytes_;
};

// The module's file: bytes lie wholly in the headers or wholly in one section's raw data
// (RvaToFileOffset), so the sections must be in ascending order (SectionsAscending); with sections
// out of order every read fails. file and headers must outlive it.
class FileImageBytes : public ImageBytes {
public:
  FileImageBytes(ByteView file, const PeHeaders& headers);
  bool Read(uint32_t rva, uint8_t* out, uint32_t length) const override;

private:
  ByteView file_;
  const PeHeaders& headers_;
  bool ascending_;
};

// The module as loaded at base: bytes [rva, rva + length) must lie below sizeOfImage and below
// the top of the address space (code_width.h) once added to base; memory must outlive it. Each Read is one memory.Read.
class LoadedImageBytes : public ImageBytes {
public:
  LoadedImageBytes(uint64_t base, uint32_t sizeOfImage, DebuggeeMemory& memory)
      : base_(base), sizeOfImage_(sizeOfImage), memory_(memory) {}
  bool Read(uint32_t rva, uint8_t* out, uint32_t length) const override;

private:
  uint64_t base_;
  uint32_t sizeOfImage_;
  DebuggeeMemory& memory_;
};
