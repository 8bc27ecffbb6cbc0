// What one comparison allocates, owned where its fault guard is: freed whichever way the
// comparison ends, also when a fault inside the guard skips the destructors there.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "scan/stretch_copy.h"

struct ComparisonBuffers {
  // The loader maps no image of more sections.
  static constexpr uint32_t kMaxStretches = 96;

  StretchCopy copies[kMaxStretches]; // the first section's, then each further code section's
  void* search = nullptr;            // the hook search's table of its stretches

  ComparisonBuffers() = default;
  ComparisonBuffers(const ComparisonBuffers&) = delete;
  ComparisonBuffers& operator=(const ComparisonBuffers&) = delete;
  ~ComparisonBuffers() { std::free(search); }
};
