/*
 * Collects up to kMax addresses, silently dropping later ones, and sorts them in place when asked.
 */
#include "scan/session/kept_destinations.h"

#include <algorithm>

void KeptDestinations::Keep(uint64_t address) {
  if (addresses_.Count() < kMax) addresses_.Add(address);
}

const uint64_t* KeptDestinations::Sorted(uint32_t* count) {
  std::sort(addresses_.begin(), addresses_.end());
  *count = addresses_.Count();
  return addresses_.begin();
}
