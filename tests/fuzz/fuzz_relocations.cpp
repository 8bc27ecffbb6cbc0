// Base relocations applied to any file, in either width. Input: the width (1 byte, see TakeWidth),
// delta (see TakeAddress), then the whole file image, which is relocated in place in a heap block of
// exactly its size.
#include <cstdint>

#include "core/pe/pe_headers.h"
#include "core/pe/relocations.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  TakeWidth(input);
  const uint64_t delta = TakeAddress(input);
  if (input.RestSize() > UINT32_MAX) return 0;
  const uint32_t fileSize = static_cast<uint32_t>(input.RestSize());
  const std::unique_ptr<uint8_t[]> image = ExactCopy(input.Rest(), fileSize);

  PeHeaders pe;
  if (ReadPeHeaders(ByteView{image.get(), fileSize}, &pe) != PeStatus::Ok) return 0;
  const RelocationCount count = ApplyRelocations(image.get(), fileSize, pe, delta);

  // Each entry is counted once at most, and a bad block or directory once.
  Check(static_cast<uint64_t>(count.applied) + count.rejected <= pe.relocSize / 2 + 1,
        "more relocations counted than the directory holds");
  uint32_t changed = 0;
  for (uint32_t i = 0; i < fileSize; ++i) changed += image[i] != input.Rest()[i];
  const uint64_t widest = pe.width == CodeWidth::Bits64 ? 8 : 4; // a DIR64 field, or a HIGHLOW one
  Check(changed <= widest * count.applied, "bytes changed that no applied relocation covers");
  Check(delta != 0 || changed == 0, "delta 0 changed the image");
  return 0;
}
