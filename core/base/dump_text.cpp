/*
 * Measures instructions by their dump text and selects XOR encodings from text or raw bytes.
 */
#include "core/base/dump_text.h"

namespace {

// Not std::isxdigit: that one depends on the locale and wants non-negative values.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

} // namespace

uint32_t DumpByteCount(const char* dump, size_t capacity) {
  if (dump == nullptr) return 0;
  uint32_t digits = 0;
  for (size_t i = 0; i < capacity && dump[i] != '\0'; ++i) {
    // Separators do not count: "83:EC 08" has six digits, hence 3 bytes.
    if (IsHexDigit(dump[i])) ++digits;
  }
  return digits / 2;
}

bool IsXorCandidate(const char* dump) {
  // An empty text ends here, before dump[1] is read.
  if (dump == nullptr || dump[0] != '3') return false;
  switch (dump[1]) {
  case '0':
  case '1':
  case '2':
  case '4':
  case '5': return true;
  default: return false;
  }
}

// 33 is excluded to agree with the text test above.
bool IsXorCandidateOpcode(uint8_t opcode) { return opcode >= 0x30 && opcode <= 0x35 && opcode != 0x33; }

// Each listed ModRM names one register as both operands; an unlisted pair such as 31 C9 gives
// false.
bool IsZeroingXor(uint8_t opcode, uint8_t modrm) {
  switch (opcode) {
  case 0x30: return modrm == 0xE4 || modrm == 0xED || modrm == 0xFF;
  case 0x31: return modrm == 0xC0 || modrm == 0xD2 || modrm == 0xDB;
  case 0x32: return modrm == 0xC0 || modrm == 0xC9 || modrm == 0xD2 || modrm == 0xDB || modrm == 0xF6;
  default: return false;
  }
}
