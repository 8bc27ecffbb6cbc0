// The debuggee's memory as a fuzz target gives it: bytes at start, nothing else readable. A read
// passing the top of the debuggee's address space is the caller's fault.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/base/byte_view.h"
#include "core/base/code_width.h"
#include "core/base/debuggee_memory.h"
#include "fuzz_input.h"

class CopyMemory : public DebuggeeMemory {
public:
  CopyMemory(uint64_t start, ByteView bytes) : start_(start), bytes_(bytes) {}
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    Check(length <= AddressSpaceTop() && address <= AddressSpaceTop() - length,
          "a read passing the address space was asked for");
    if (address < start_ || !bytes_.Contains(address - start_, length)) return false;
    std::memcpy(out, bytes_.data + (address - start_), length);
    return true;
  }

private:
  uint64_t start_;
  ByteView bytes_;
};
