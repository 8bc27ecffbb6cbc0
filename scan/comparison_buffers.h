// What one comparison allocates, owned where its fault guard is: freed whichever way the
// comparison ends, also when a fault inside the guard skips the destructors there.
#pragma once

#include <cstdlib>

#include "scan/debuggee/module_copy.h"
#include "scan/held_findings.h"

struct ComparisonBuffers {
  ModuleCopy copy;        // what it reads of the debuggee
  void* search = nullptr; // the hook search's table of its stretches
  HeldFindings held;      // what it writes once the copy is taken

  ComparisonBuffers() = default;
  ComparisonBuffers(const ComparisonBuffers&) = delete;
  ComparisonBuffers& operator=(const ComparisonBuffers&) = delete;
  ~ComparisonBuffers() { std::free(search); }
};
