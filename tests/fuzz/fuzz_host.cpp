/*
 * Turns fuzz bytes into disassembler answers, taken from answers_ in call order, so the same input
 * gives the same answers.
 */
#include "fuzz_host.h"

#include <cstring>

void FuzzHost::Fill(char (&field)[256]) {
  const uint8_t length = answers_.Take8();
  std::memset(field, length < 0x80 ? 0 : 'F', sizeof field);
  const size_t wanted = length < 0x80 ? length : sizeof field;
  answers_.TakeBytes(reinterpret_cast<uint8_t*>(field), wanted);
}

void FuzzHost::Answer(uint64_t, uint8_t bytes[16], InstructionText* out) {
  std::memset(bytes, 0, 16);
  if (answers_.Empty()) {
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->dump, "CC");
    std::strcpy(out->result, "INT3");
    bytes[0] = 0xCC;
    return;
  }
  Fill(out->dump);
  Fill(out->result);
  Fill(out->comment);
  // The remainder is 0 to 16, so the copy stays inside bytes: 16 gives 16, 17 gives 0.
  answers_.TakeBytes(bytes, answers_.Take8() % 17u);
}
