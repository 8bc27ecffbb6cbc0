// The walks' host as the tests give it: it records what a walk asks of it (the addresses it
// disassembles, its stop requests, its progress posts) and answers the disassembly as a subclass
// says; a stop can be requested after a number of checks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/walk_host.h"

class RecordingHost : public WalkHost {
public:
  // StopRequested() answers false this many times, then true (-1: always false).
  int stopAfterChecks = -1;

  std::vector<uint64_t> disassembled; // addresses, in call order
  std::vector<uint32_t> ranges;       // PostProgressRange values
  std::vector<uint32_t> positions;    // PostProgressPos values
  int stopChecks = 0;
  bool stopped = false; // StopRequested() has answered true

  void Disassemble(uint64_t address, uint8_t bytes[16], InstructionText* out) final;
  bool StopRequested() override;
  void PostProgressRange(uint32_t max) override { ranges.push_back(max); }
  void PostProgressPos(uint32_t pos) override { positions.push_back(pos); }

protected:
  // The 16 debuggee bytes at address as the host reads them, and their disassembly.
  virtual void Answer(uint64_t address, uint8_t bytes[16], InstructionText* out) = 0;
};
