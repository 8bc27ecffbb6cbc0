// A DebuggeeMemory for the tests: regions of bytes at chosen addresses; a read succeeds only when
// it lies wholly in one region. Reads are recorded.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/base/debuggee_memory.h"

class ScriptedMemory : public DebuggeeMemory {
public:
  std::map<uint64_t, std::vector<uint8_t>> regions; // by start address
  uint32_t reads = 0;

  void Map(uint64_t address, std::vector<uint8_t> bytes) { regions[address] = std::move(bytes); }
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override;
};
