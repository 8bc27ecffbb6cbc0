// Naming where a hook leads, for the Hook, Iat and Eat lines. The plug-in answers from the
// debuggee's modules (their export tables as loaded, FormatCodeName) and, outside them, from the
// memory's region (FormatOutsideOwner).
#pragma once

#include <cstddef>
#include <cstdint>

// Where a destination lies: in one of the debuggee's modules, or outside every module.
enum class DestinationPlace { InModule, Outside };

class DestinationNamer {
public:
  virtual ~DestinationNamer() = default;
  // Writes the owner text of address into out (capacity bytes, NUL included; always
  // terminated) and says where address lies.
  virtual DestinationPlace Describe(uint64_t address, char* out, size_t capacity) = 0;
};

// What the table checks found: lines of places that lead elsewhere, and of them those whose
// destination no module holds (for the all-modules summary); places that lead elsewhere beyond
// the lines a module gets; and what could not be checked (a place, an imported module, a table).
struct TableCounts {
  uint32_t found = 0;
  uint32_t outside = 0;
  uint32_t unlisted = 0;
  uint32_t notChecked = 0;
};
