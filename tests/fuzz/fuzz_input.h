// Takes values off the front of a fuzzer's input, little-endian; a value the input no longer
// holds reads as 0, so every input, however short, is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/base/byte_view.h"
#include "core/base/code_width.h"
#include "core/pe/compare_plan.h"

class FuzzInput {
public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  uint8_t Take8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Take16() { return static_cast<uint16_t>(Take8() | (Take8() << 8)); }
  uint32_t Take32() { return Take16() | (static_cast<uint32_t>(Take16()) << 16); }
  uint64_t Take64() { return Take32() | (static_cast<uint64_t>(Take32()) << 32); }

  // Copies up to count bytes into out and returns how many the input still held.
  size_t TakeBytes(uint8_t* out, size_t count);

  // What has not been taken yet.
  const uint8_t* Rest() const { return data_ + (at_ < size_ ? at_ : size_); }
  size_t RestSize() const { return at_ < size_ ? size_ - at_ : 0; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Makes the debuggee as wide as bit 0 of the next byte says (1: 64-bit), and returns that width.
CodeWidth TakeWidth(FuzzInput& input);

// A debuggee address or delta as wide as the debuggee: 4 bytes, or 8 in a 64-bit one.
uint64_t TakeAddress(FuzzInput& input);

// A heap block of exactly size bytes (one when size is 0) holding a copy of data: any access beyond
// size is caught by AddressSanitizer.
std::unique_ptr<uint8_t[]> ExactCopy(const uint8_t* data, size_t size);

// Stops the fuzzer with a message when an invariant does not hold.
void Check(bool holds, const char* what);

// The memory copy of plan's stretch as the targets make it, length bytes (exactly as many on the
// heap): the file's bytes where the plan has them, 0 elsewhere, each XOR-ed with mask[pos % 4], so
// the mask decides where the two differ.
std::unique_ptr<uint8_t[]> MaskedCopy(const ScanPlan& plan, ByteView file, const uint8_t mask[4], uint32_t length);

// A module image as the whole-file targets take their input: the width (1 byte, see TakeWidth), its
// base (see TakeAddress), a mask for the memory copy (4 bytes, see MaskedCopy), then the file image,
// the rest of the input, copied exactly. False when the rest is too large for a 32-bit size.
struct MaskedModule {
  uint64_t base = 0;
  uint8_t mask[4] = {};
  std::unique_ptr<uint8_t[]> image;
  ByteView file;
};
bool TakeMaskedModule(FuzzInput& input, MaskedModule* out);

// A stretch as the walk targets take it: memory start (4 bytes), length, file offset and file
// length (2 bytes each), the lengths capped at maxStretch.
ScanPlan TakeStretchPlan(FuzzInput& input, uint32_t maxStretch);

bool StartsWith(const std::string& text, const char* start);
