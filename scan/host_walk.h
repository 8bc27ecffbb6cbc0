// The walks' view of the host, the log, the stop request and the progress bar. A walk that goes
// instruction after instruction takes them from the host in runs, so a worker's trips to the
// user-interface thread are few. Used on the thread that runs the walk.
#pragma once

#include <cstdint>

#include "core/compare_outcome.h"
#include "core/report_records.h"
#include "core/restore_plan.h"
#include "host/fault_guard.h"
#include "core/walk_host.h"

class ScanScreen;
class ScanSession;

// One instruction as the host read and disassembled it.
struct HostInstruction {
  uint32_t address;
  uint8_t bytes[16]; // what the host read there; 0 where it could not
  InstructionText text;
};

// Lines into the scan log.
class ScanLogLines : public LineLog {
public:
  void Log(const char* format, ...) override WALK_HOST_PRINTF(2, 3);
  void Finding(uint32_t address, const char* line) override;
};

class HostWalk : public WalkHost {
public:
  // Instructions from an address on are fetched ahead up to end; without an end, one at a time.
  explicit HostWalk(uint32_t end = 0) : end_(end) {}

  // The module whose findings are noted (the report's records name it), and the plan a restore
  // fills with the table entries to put back (null: none).
  void About(const ModuleLabel& module, RestorePlan* restore) {
    module_ = module;
    restore_ = restore;
  }
  void InSection(const char* name) { section_ = name; }

  void Disassemble(uint32_t address, uint8_t bytes[16], InstructionText* out) override;
  void DisassembleCopy(uint32_t address, const uint8_t bytes[16], InstructionText* out) override;
  void Log(const char* format, ...) override WALK_HOST_PRINTF(2, 3);
  void Finding(uint32_t address, const char* line) override;
  void Note(const DiffFinding& diff) override;
  void Note(const HookFinding& hook) override;
  void Note(const ZeroFinding& zero) override;
  void Note(const XorFinding& xorLine) override;
  void NoteIat(const TableFinding& slot) override;
  void NoteEat(const TableFinding& entry) override;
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
  RecordScope Scope() const;

  ModuleLabel module_;
  RestorePlan* restore_ = nullptr;
  const char* section_ = "";
  uint32_t end_;
  Run run_ = {};
  uint32_t next_ = 0;
  ScanScreen* screen_ = nullptr;
  uint32_t progressEnd_ = 0;
  bool onBarThread_ = false; // the walk runs on the progress bar's own thread
};
