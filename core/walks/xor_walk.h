// The XOR sweep: the planned stretch of the debuggee's memory disassembled instruction after
// instruction from its first byte; each instruction that starts, with no prefix, with opcode 30,
// 31, 32, 34 or 35 is logged unless it is a listed register-clearing encoding. Drives the progress
// bar across the stretch. Runs on the caller's thread, in as many pieces as the caller wants.
#pragma once

#include "core/base/byte_view.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/pe/compare_plan.h"

// memory is the copy of the stretch starting at plan.memoryStart: each instruction whose 16 bytes
// it holds is disassembled from it, for its length alone unless its first byte makes a candidate;
// the few at its end from the debuggee, as host.Disassemble reads it. Writes the Xor findings only.
// Posts the range 0..plan.length as it is made, positions at least a hundredth of the range apart,
// and finally plan.length.
class XorWalk {
public:
  XorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings);

  // Walks on for at most count instructions; false once the walk has ended: through the stretch,
  // or, without the final position, as host.StopRequested() turned true.
  bool WalkOn(uint32_t count);
  bool Stopped() const { return stopped_; }

private:
  uint32_t StepInCopy(uint64_t address, const uint8_t* bytes);
  uint32_t StepAtTheEnd(uint64_t address, uint32_t pos);
  void Select(uint64_t address, const InstructionText& text, uint8_t opcode, uint8_t modrm);
  void PostProgress(uint32_t pos, uint32_t instructionLength);

  ScanPlan plan_;
  ByteView memory_;
  WalkHost& host_;
  FindingSink& findings_;
  uint32_t minimumMove_;
  uint32_t lastPosted_ = 0;
  uint32_t pos_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
};

// The whole walk at once; false when a stop request ended it.
bool RunXorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings);
