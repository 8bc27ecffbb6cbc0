// The walks' WalkHost over the debugger: its disassembler, the scans' stop request and the
// progress bar on the scan's screen. A walk that goes instruction after instruction takes the instructions from the
// host in runs, so a worker's trips to the user-interface thread are few. Used on the thread that
// runs the walk, or on the host's thread for a piece of it; the range is posted from the former.
#pragma once

#include <cstdint>

#include "core/base/walk_host.h"
#include "host/fault_guard.h"

class ScanScreen;

// One instruction as the host read and disassembled it.
struct HostInstruction {
  uint64_t address;
  uint8_t bytes[16]; // what the host read there; 0 where it could not
  InstructionText text;
};

class WalkHostAdapter : public WalkHost {
public:
  // Instructions from an address on are fetched ahead up to end; without an end, one at a time.
  explicit WalkHostAdapter(uint64_t end = 0) : end_(end) {}

  void Disassemble(uint64_t address, uint8_t bytes[16], InstructionText* out) override;
  void DisassembleCopy(uint64_t address, const uint8_t bytes[16], InstructionText* out) override;
  uint32_t InstructionLength(uint64_t address, const uint8_t bytes[16]) override;
  bool StopRequested() override;
  // Where the progress goes (null, as at the start: nowhere).
  void ShowProgressOn(ScanScreen* screen) { screen_ = screen; }
  void PostProgressRange(uint32_t max) override;
  void PostProgressPos(uint32_t pos) override;

  // Instructions one after the other, as the host gave them.
  struct Run {
    static constexpr uint32_t kCapacity = 64;
    HostInstruction instructions[kCapacity];
    uint32_t count;
    bool faulted;     // the host faulted on the instruction after the last one
    GuardFault fault; // and how
  };

private:
  uint64_t end_;
  Run run_ = {};
  uint32_t next_ = 0;
  ScanScreen* screen_ = nullptr;
  uint32_t progressEnd_ = 0;
  bool onBarThread_ = false; // the walk runs on the progress bar's own thread
};
