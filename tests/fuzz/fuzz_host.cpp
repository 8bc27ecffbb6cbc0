#include "fuzz_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void FuzzHost::Fill(char (&field)[256]) {
  const uint8_t length = answers_.Take8();
  std::memset(field, length < 0x80 ? 0 : 'F', sizeof field);
  const size_t wanted = length < 0x80 ? length : sizeof field;
  answers_.TakeBytes(reinterpret_cast<uint8_t*>(field), wanted);
}

void FuzzHost::Disassemble(uint32_t address, uint8_t bytes[16], InstructionText* out) {
  disassembled.push_back(address);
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
  answers_.TakeBytes(bytes, answers_.Take8() % 17u);
}

void FuzzHost::Log(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Two terminated 255-character texts and the fixed words fit with room to spare.
  Check(length >= 0 && static_cast<size_t>(length) < sizeof buffer, "log line too long");
  lines.emplace_back(buffer);
}

bool FuzzHost::StopRequested() {
  ++stopChecks_;
  stopped = stopAfter_ >= 0 && stopChecks_ > stopAfter_;
  return stopped;
}
