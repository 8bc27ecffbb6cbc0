#include "hook_walk.h"

#include <algorithm>
#include <cstring>

#include "dump_text.h"

namespace {

constexpr uint32_t kStopAbove =
    50; // the walk stops at the first difference once total exceeds this

// How many bytes from the stretch's start are compared: those backed by the file's section data
// that lie inside both views. Past that point no byte is compared or reported.
uint32_t ComparedLength(const ScanPlan& plan, ByteView file, ByteView memory) {
  if (plan.fileOffset >= file.size) return 0;
  return std::min({plan.length, plan.fileLength, memory.size, file.size - plan.fileOffset});
}

// The first position from pos on where the bytes may differ; a clean module is almost all equal
// bytes, so they are passed over a block at a time.
uint32_t SkipEqualBlocks(const uint8_t* a, const uint8_t* b, uint32_t pos, uint32_t end) {
  constexpr uint32_t kBlock = 64;
  while (end - pos >= kBlock && std::memcmp(a + pos, b + pos, kBlock) == 0) pos += kBlock;
  return pos;
}

void Record(DiffPlaces& places, uint32_t pos, uint32_t length) {
  if (places.count == DiffPlaces::kCapacity) {
    ++places.dropped;
    return;
  }
  places.pos[places.count] = pos;
  places.length[places.count++] = length;
}

} // namespace

HookWalkResult RunHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, WalkHost& host,
                           uint32_t totalBefore) {
  const uint32_t end = ComparedLength(plan, file, memory);
  const uint8_t* fileBytes = end ? file.data + plan.fileOffset : nullptr;
  HookWalkResult result;
  uint32_t& total = result.total;
  total = totalBefore;
  uint32_t pos = 0;
  while ((pos = SkipEqualBlocks(fileBytes, memory.data, pos, end)) < end) {
    uint32_t step = 1;
    const uint8_t f = fileBytes[pos];
    const uint8_t m = memory.data[pos];
    if (f != m && f != 0 && m != 0) {
      if (host.StopRequested()) {
        result.cancelled = true;
        return result;
      }
      if (total > kStopAbove) {
        result.stopped = true;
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
      Record(result.places, pos, instructionLength);
      step = InstructionStep(text); // behind the instruction, and at least one byte on
    }
    if (step >= end - pos) break;
    pos += step;
  }
  return result;
}
