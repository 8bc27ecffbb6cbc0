// Reading the debuggee's memory at an address: the plug-in reads through the host, the tests from
// a script. Readers of hook destinations and of loaded export tables take it.
#pragma once

#include <cstdint>

class DebuggeeMemory {
public:
  virtual ~DebuggeeMemory() = default;

  // Copies the length bytes at address into out; false, out in an unspecified state, unless every
  // one of them could be read. Never called with address + length passing 2^64.
  virtual bool Read(uint64_t address, uint8_t* out, uint32_t length) = 0;
};
