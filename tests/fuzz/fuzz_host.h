// The walks' host for the fuzz targets: the disassembler answers from fuzz bytes; what the walk
// asks is recorded (RecordingHost). Each answer is read as:
//   for dump, result and comment in turn, a length byte L: below 0x80, the next L bytes and NULs
//   after them; from 0x80 on, all 256 bytes of the field (unterminated), taken from the input
//   where it still has them and 'F' after;
//   then a count byte N (taken modulo 17) and N of the 16 debuggee bytes, the rest 0.
// Once the input is used up every answer is "CC" / "INT3", so a walk always moves on.
#pragma once

#include <cstdint>

#include "fuzz_input.h"
#include "tests/support/recording_host.h"

class FuzzHost : public RecordingHost {
public:
  // The bytes behind answers must outlive the host. StopRequested() answers false stopAfter
  // times, then true (-1: never).
  FuzzHost(FuzzInput answers, int stopAfter) : answers_(answers) { stopAfterChecks = stopAfter; }

protected:
  void Answer(uint64_t address, uint8_t bytes[16], InstructionText* out) override;

private:
  void Fill(char (&field)[256]);

  FuzzInput answers_;
};
