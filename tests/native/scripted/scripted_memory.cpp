#include "scripted_memory.h"

#include <cstring>

bool ScriptedMemory::Read(uint64_t address, uint8_t* out, uint32_t length) {
  ++reads;
  auto region = regions.upper_bound(address);
  if (region == regions.begin()) return false;
  --region;
  const uint64_t offset = address - region->first;
  if (offset + length > region->second.size()) return false;
  if (length > 0) std::memcpy(out, region->second.data() + offset, length);
  return true;
}
