#include "hook_walk.h"

#include <algorithm>
#include <cstring>

#include "dump_text.h"

namespace {

constexpr uint32_t kStopAbove =
    50; // the walk stops at the first difference once total exceeds this

// The first position from pos on where the bytes may differ; a clean module is almost all equal
// bytes, so they are passed over a block at a time.
uint32_t SkipEqualBlocks(const uint8_t* a, const uint8_t* b, uint32_t pos, uint32_t end) {
  constexpr uint32_t kBlock = 64;
  while (end - pos >= kBlock && std::memcmp(a + pos, b + pos, kBlock) == 0) pos += kBlock;
  return pos;
}

} // namespace

// Past this point no byte is compared or reported.
uint32_t ComparedLength(const ScanPlan& plan, ByteView file, ByteView memory) {
  if (plan.fileOffset >= file.size) return 0;
  return std::min({plan.length, plan.fileLength, memory.size, file.size - plan.fileOffset});
}

uint32_t RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                     HookWalkReport* report) {
  HookTally tally;
  if (RunHookWalkPart(plan, file, memory, host, &tally, report)) LogHookWalkTotal(tally, host);
  return tally.total;
}

bool RunHookWalkPart(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                     HookTally* tally, HookWalkReport* report) {
  if (tally->stopped) return true;
  const uint32_t end = ComparedLength(plan, file, memory);
  const uint8_t* fileBytes = end ? file.data + plan.fileOffset : nullptr;
  uint32_t pos = 0;
  DiffPlace places[kMaxDiffPlaces];
  uint32_t placeCount = 0;
  while ((pos = SkipEqualBlocks(fileBytes, memory.data, pos, end)) < end) {
    uint32_t step = 1;
    const uint8_t f = fileBytes[pos];
    const uint8_t m = memory.data[pos];
    if (f != m && f != 0 && m != 0) {
      if (host.StopRequested()) return false;
      if (tally->total > kStopAbove) {
        host.Log("too many diff !! compare stop.");
        tally->stopped = true;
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
      tally->total += instructionLength;
      if (placeCount < kMaxDiffPlaces) places[placeCount++] = {pos, instructionLength};
      // Resume behind the instruction, and at least one byte on.
      if (instructionLength > 0) step = instructionLength;
    }
    if (step >= end - pos) break;
    pos += step;
  }
  if (report != nullptr) report->Explain(plan, file, memory, places, placeCount, host);
  return true;
}

void LogHookWalkTotal(const HookTally& tally, WalkHost& host) {
  host.Log("Complete: %d byte diff", static_cast<int>(tally.total));
}
