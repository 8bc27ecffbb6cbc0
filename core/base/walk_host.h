// What the hook search and the XOR sweep need from the debugger: its disassembler, a stop request
// and the progress bar (their findings go to a FindingSink). The plug-in implements it over the
// host services; the tests implement it with a script.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/base/dump_text.h"

// The three texts of the host's disassembly record, copied as they come: the host need not
// terminate them, so the walks call TerminateFields before using them.
struct InstructionText {
  char dump[256];    // the instruction's bytes in hexadecimal
  char result[256];  // the instruction as assembler text
  char comment[256]; // the host's comment, possibly empty

  void TerminateFields() {
    dump[sizeof dump - 1] = '\0';
    result[sizeof result - 1] = '\0';
    comment[sizeof comment - 1] = '\0';
  }
};

// How far the next instruction starts: the dump's bytes, and at least one, so a walk always moves on.
inline uint32_t InstructionStep(const InstructionText& text) {
  return std::max<uint32_t>(1, DumpByteCount(text.dump, sizeof text.dump));
}

// Called only on the thread that runs the walk.
class WalkHost {
public:
  virtual ~WalkHost() = default;

  // Reads 16 debuggee bytes at address into bytes (0 where unreadable) and disassembles the one
  // instruction that starts at the first of them into *out.
  virtual void Disassemble(uint64_t address, uint8_t bytes[16], InstructionText* out) = 0;

  // Disassembles the instruction at address from bytes, the 16 the debuggee holds there as a copy
  // shows them, without reading the debuggee again; by default they are read.
  virtual void DisassembleCopy(uint64_t address, const uint8_t bytes[16], InstructionText* out) {
    (void)bytes;
    uint8_t read[16];
    Disassemble(address, read, out);
  }

  // The length of the instruction at address, from bytes as DisassembleCopy takes them, as the
  // host's disassembler gives it, without its texts; by default from the full disassembly.
  virtual uint32_t InstructionLength(uint64_t address, const uint8_t bytes[16]) {
    InstructionText text;
    DisassembleCopy(address, bytes, &text);
    text.TerminateFields();
    return InstructionStep(text);
  }

  // True once the walk should end quietly (no closing line, no final progress position).
  virtual bool StopRequested() = 0;

  // The progress bar's range 0..max and position (XOR sweep only).
  virtual void PostProgressRange(uint32_t max) = 0;
  virtual void PostProgressPos(uint32_t pos) = 0;
};
