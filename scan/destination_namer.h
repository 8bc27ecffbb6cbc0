// Naming where a hook leads, for the Hook, Iat and Eat lines. The plug-in answers from the
// debuggee's modules (their export tables as loaded, FormatCodeName) and, outside them, from the
// memory's region (FormatOutsideOwner).
#pragma once

#include <cstddef>
#include <cstdint>

class DestinationNamer {
public:
  virtual ~DestinationNamer() = default;
  // Writes the owner text of address into out (capacity bytes, NUL included; always
  // terminated); true when no module holds address.
  virtual bool Describe(uint32_t address, char* out, size_t capacity) = 0;
};
