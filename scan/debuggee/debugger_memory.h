// The debuggee's memory, read through the debugger.
#pragma once

#include <cstdint>

#include "core/base/debuggee_memory.h"

class DebuggerMemory : public DebuggeeMemory {
public:
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override;
};
