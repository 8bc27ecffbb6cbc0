// The debuggee's memory as a fuzz target gives it: bytes at start, nothing else readable. A read
// passing 2^32 is the caller's fault.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/byte_view.h"
#include "core/base/debuggee_memory.h"
#include "fuzz_input.h"

class CopyMemory : public DebuggeeMemory {
public:
  CopyMemory(uint32_t start, ByteView bytes) : start_(start), bytes_(bytes) {}
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    Check(uint64_t{address} + length <= 0x100000000ull, "a read passing 2^32 was asked for");
    if (address < start_ || !bytes_.Contains(address - start_, length)) return false;
    std::memcpy(out, bytes_.data + (address - start_), length);
    return true;
  }

private:
  uint32_t start_;
  ByteView bytes_;
};
