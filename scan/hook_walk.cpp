#include "hook_walk.h"

#include <algorithm>

#include "dump_text.h"

namespace {

constexpr uint32_t kStopAbove =
    50; // the walk stops at the first difference once total exceeds this

// The file and memory bytes at pos, when both lie inside their views.
bool ReadPair(const ScanPlan& plan, ByteView file, ByteView memory, uint32_t pos, uint8_t* f,
              uint8_t* m) {
  if (pos > UINT32_MAX - plan.fileOffset) return false;
  return file.Read8(plan.fileOffset + pos, f) && memory.Read8(pos, m);
}

} // namespace

uint32_t RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host) {
  // Bytes beyond the file-backed part are neither compared nor reported.
  const uint32_t end = std::min(plan.length, plan.fileLength);
  uint32_t total = 0;
  uint32_t pos = 0;
  while (pos < end) {
    uint32_t step = 1;
    uint8_t f = 0;
    uint8_t m = 0;
    if (ReadPair(plan, file, memory, pos, &f, &m) && f != m && f != 0 && m != 0) {
      if (host.StopRequested()) return total;
      if (total > kStopAbove) {
        host.Log("too many diff !! compare stop.");
        break;
      }
      const uint32_t address = plan.memoryStart + pos;
      uint8_t bytes[16] = {};
      InstructionText text = {};
      host.Disassemble(address, bytes, &text);
      text.TerminateFields();
      host.Log("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %s   %s", address,
               static_cast<unsigned>(m), plan.fileOffset + pos, static_cast<unsigned>(f),
               text.result, text.comment);
      const uint32_t instructionLength = DumpByteCount(text.dump, sizeof text.dump);
      total += instructionLength;
      // Resume behind the instruction, and at least one byte on.
      if (instructionLength > 0) step = instructionLength;
    }
    if (step >= end - pos) break;
    pos += step;
  }
  host.Log("Complete: %d byte diff", static_cast<int>(total));
  return total;
}
