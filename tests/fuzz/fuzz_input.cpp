/*
 * Cuts fuzz input into the values and buffers the targets run on, and aborts when an invariant
 * fails. Reads move one cursor forward, so the order of calls is the input's layout. TakeWidth has
 * to come before TakeAddress, which takes 8 or 4 bytes by the target width set then.
 */
#include "fuzz_input.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

size_t FuzzInput::TakeBytes(uint8_t* out, size_t count) {
  // Short input leaves the end of out untouched: with 3 bytes left, asking for 4 writes 3 and
  // returns 3.
  const size_t taken = count < RestSize() ? count : RestSize();
  if (taken > 0) std::memcpy(out, data_ + at_, taken);
  at_ += taken;
  return taken;
}

CodeWidth TakeWidth(FuzzInput& input) {
  const CodeWidth width = (input.Take8() & 1) ? CodeWidth::Bits64 : CodeWidth::Bits32;
  UseTargetWidth(width);
  return width;
}

uint64_t TakeAddress(FuzzInput& input) {
  return TargetWidth() == CodeWidth::Bits64 ? input.Take64() : input.Take32();
}

std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  return copy;
}

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

std::unique_ptr<uint8_t[]> MaskedCopy(const ScanPlan& plan, ByteView file, const uint8_t mask[4], uint32_t length) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[length > 0 ? length : 1]);
  for (uint32_t pos = 0; pos < length; ++pos) {
    // Past the plan's file part f stays 0, so the copy holds the mask byte itself: mask[1] at pos
    // 5.
    uint8_t f = 0;
    if (pos < plan.fileLength) file.Read8(plan.fileOffset + pos, &f);
    copy[pos] = static_cast<uint8_t>(f ^ mask[pos % 4]);
  }
  return copy;
}

bool TakeMaskedModule(FuzzInput& input, MaskedModule* out) {
  TakeWidth(input);
  out->base = TakeAddress(input);
  input.TakeBytes(out->mask, sizeof out->mask);
  // Checked before the cast below, which would cut a larger size to its low 32 bits.
  if (input.RestSize() > UINT32_MAX) return false;
  const uint32_t size = static_cast<uint32_t>(input.RestSize());
  out->image = ExactCopy(input.Rest(), size);
  out->file = ByteView{out->image.get(), size};
  return true;
}

ScanPlan TakeStretchPlan(FuzzInput& input, uint32_t maxStretch) {
  ScanPlan plan;
  plan.memoryStart = input.Take32();
  plan.length = std::min<uint32_t>(input.Take16(), maxStretch);
  plan.fileOffset = input.Take16();
  plan.fileLength = std::min<uint32_t>(input.Take16(), maxStretch);
  return plan;
}

bool StartsWith(const std::string& text, const char* start) { return text.compare(0, std::strlen(start), start) == 0; }
