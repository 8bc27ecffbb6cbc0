// Which scan runs; the dialog sets exactly one bit.
#pragma once

#include <cstdint>

enum ScanMode : uint32_t {
  SCAN_HOOK = 1,
  SCAN_XOR = 2,
};
