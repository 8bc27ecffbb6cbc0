// Which scans run, as a set; the dialog asks for exactly one.
#pragma once

#include <cstdint>

enum class ScanMode : uint32_t {
  None = 0,
  Hook = 1,
  Xor = 2,
};

// Whether set holds mode.
constexpr bool Includes(ScanMode set, ScanMode mode) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(mode)) != 0;
}
