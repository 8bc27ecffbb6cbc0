// Where a scan's Hook, Iat and Eat lines lead when no module holds the place, kept for the walk
// of the debuggee's memory after the search. Used on the scan's thread only.
#pragma once

#include <cstdint>

#include "core/base/growable_array.h"

class KeptDestinations {
public:
  // The first kMax are kept.
  static constexpr uint32_t kMax = 65536;
  void Keep(uint64_t address);
  uint32_t Count() const { return addresses_.Count(); }
  // Lets go of those kept after the first count, in the order kept; before any Sorted.
  void KeepFirst(uint32_t count) { addresses_.Truncate(count); }
  // Those kept, in ascending order; *count of them.
  const uint64_t* Sorted(uint32_t* count);

private:
  GrowableArray<uint64_t> addresses_;
};
