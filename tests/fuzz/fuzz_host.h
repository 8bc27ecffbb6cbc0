// A WalkHost whose disassembler answers from fuzz bytes. Each answer is read as:
//   for dump, result and comment in turn, a length byte L: below 0x80, the next L bytes and NULs
//   after them; from 0x80 on, all 256 bytes of the field (unterminated), taken from the input
//   where it still has them and 'F' after;
//   then a count byte N (taken modulo 17) and N of the 16 debuggee bytes, the rest 0.
// Once the input is used up every answer is "CC" / "INT3", so a walk always moves on. Log lines
// and progress posts are recorded for the targets' checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "core/walk_host.h"

class FuzzHost : public WalkHost {
public:
  // The bytes behind answers must outlive the host. StopRequested() answers false stopAfter
  // times, then true (-1: never).
  FuzzHost(FuzzInput answers, int stopAfter) : answers_(answers), stopAfter_(stopAfter) {}

  std::vector<uint32_t> disassembled; // addresses, in call order
  std::vector<std::string> lines;
  std::vector<uint32_t> ranges;
  std::vector<uint32_t> positions;
  bool stopped = false; // StopRequested() has answered true

  void Disassemble(uint32_t address, uint8_t bytes[16], InstructionText* out) override;
  void Log(const char* format, ...) override WALK_HOST_PRINTF(2, 3);
  bool StopRequested() override;
  void PostProgressRange(uint32_t max) override { ranges.push_back(max); }
  void PostProgressPos(uint32_t pos) override { positions.push_back(pos); }

private:
  void Fill(char (&field)[256]);

  FuzzInput answers_;
  int stopAfter_;
  int stopChecks_ = 0;
};
