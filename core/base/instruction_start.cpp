#include "core/base/instruction_start.h"

uint64_t FindInstructionStart(uint64_t boundary, uint64_t target, InstructionLengths& lengths) {
  if (boundary > target || target - boundary > kMaxStartDistance) return target;
  uint64_t at = boundary;
  for (uint32_t step = 0; step < kMaxStartSteps; ++step) {
    const uint32_t length = lengths.LengthAt(at);
    if (length == 0) return target;
    // 64-bit: an instruction at the top of the address space must not wrap.
    if (uint64_t{at} + length > target) return at;
    at += length;
  }
  return target;
}
