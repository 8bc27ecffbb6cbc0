/*
 * Keeps one process-wide width, which the functions without a width argument use.
 */
#include "core/base/code_width.h"

namespace {
CodeWidth g_width = CodeWidth::Bits32;
}

void UseTargetWidth(CodeWidth width) { g_width = width; }
CodeWidth TargetWidth() { return g_width; }
uint64_t WrapToWidth(uint64_t address, CodeWidth width) {
  return width == CodeWidth::Bits64 ? address : address & 0xFFFFFFFFull;
}
// The mask follows the addition: 0xFFFFFFF0 plus 0x20 gives 0x10 in 32-bit mode.
uint64_t AddressPlus(uint64_t base, uint64_t offset) { return WrapToWidth(base + offset, g_width); }

uint64_t AddressSpaceTop(CodeWidth width) { return width == CodeWidth::Bits64 ? 0x800000000000ull : 0x100000000ull; }
uint64_t AddressSpaceTop() { return AddressSpaceTop(g_width); }
