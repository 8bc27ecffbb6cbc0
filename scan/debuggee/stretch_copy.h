// A stretch of the debuggee's memory copied out through the host, as far as the host delivered it.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/pe/compare_plan.h"

struct StretchCopy {
  uint8_t* memory = nullptr; // plan.length bytes, zero-filled before the copy; released with it
  ScanPlan compared;         // the plan, cut to the bytes that were delivered from its start
  uint32_t delivered = 0;    // bytes the host said it copied
  uint32_t wanted = 0;       // plan.length

  StretchCopy() = default;
  StretchCopy(const StretchCopy&) = delete;
  StretchCopy& operator=(const StretchCopy&) = delete;
  ~StretchCopy();

  bool Short() const { return delivered < wanted; }
  ByteView View() const { return ByteView{memory, compared.length}; }
};

// Copies plan's stretch into *out; false when its buffer cannot be allocated.
bool CopyStretch(const ScanPlan& plan, StretchCopy* out);
