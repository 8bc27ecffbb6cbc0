/*
 * Compares a module's code in memory with its file and reports each difference as a disassembled
 * instruction. Equal stretches are skipped, the host disassembles at each difference, and the walk
 * resumes behind that instruction. The result holds the running total, the stored places and the
 * offset up to which those places are complete.
 */
#include "core/walks/hook_walk.h"

#include <algorithm>
#include <cstring>

#include "core/base/dump_text.h"

namespace {

constexpr uint32_t kStopAbove = 50; // the walk stops at the first difference once total exceeds this

} // namespace

// Past this point no byte is compared or reported.
uint32_t ComparedLength(const ScanPlan& plan, ByteView file, ByteView memory) {
  // Keeps the unsigned subtraction below from wrapping.
  if (plan.fileOffset >= file.size) return 0;
  return std::min({plan.length, plan.fileLength, memory.size, file.size - plan.fileOffset});
}

HookWalkResult RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host, FindingSink& findings,
                           uint32_t totalBefore) {
  const uint32_t end = ComparedLength(plan, file, memory);
  const uint8_t* fileBytes = end ? file.data + plan.fileOffset : nullptr;
  HookWalkResult result;
  result.end = end;
  uint32_t& total = result.total;
  // Starting from the earlier total lets the stop rule span several stretches: with 48 before, one
  // five-byte instruction makes 53, and the next difference stops the walk.
  total = totalBefore;
  bool kept = true; // every place so far is in result.places
  uint32_t pos = 0;
  while ((pos = SkipEqualBlocks(fileBytes, memory.data, pos, end)) < end) {
    uint32_t step = 1;
    const uint8_t f = fileBytes[pos];
    const uint8_t m = memory.data[pos];
    if (f != m && f != 0 && m != 0) {
      if (host.StopRequested()) {
        result.cancelled = true;
        // Once a place was dropped, end already marks it and must not move forward.
        if (kept) result.end = pos;
        return result;
      }
      if (total > kStopAbove) {
        result.stopped = true;
        if (kept) result.end = pos;
        return result;
      }
      const uint64_t address = plan.memoryStart + pos;
      uint8_t bytes[16] = {};
      InstructionText text = {};
      host.Disassemble(address, bytes, &text);
      text.TerminateFields();
      findings.Write(DiffFinding{address, plan.fileOffset + pos, m, f, &text});
      const uint32_t instructionLength = DumpByteCount(text.dump, sizeof text.dump);
      total += instructionLength;
      if (result.placeCount < kMaxDiffPlaces) {
        result.places[result.placeCount++] = {pos, instructionLength};
      } else if (kept) {
        kept = false;
        result.end = pos;
      }
      step = InstructionStep(text); // behind the instruction, and at least one byte on
    }
    // Comparing with the remaining length avoids an overflow in pos + step.
    if (step >= end - pos) break;
    pos += step;
  }
  return result;
}
