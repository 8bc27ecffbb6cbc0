#include "core/walks/xor_walk.h"

#include <algorithm>

#include "core/base/dump_text.h"

namespace {

// The instruction's first two bytes: from the memory copy where it holds them, otherwise from the
// 16 bytes just read for the disassembler (so at the copy's last byte the second is bytes[1]).
void FirstTwoBytes(ByteView memory, uint32_t pos, const uint8_t bytes[16], uint8_t* opcode, uint8_t* modrm) {
  if (!memory.Read8(pos, opcode)) *opcode = bytes[0];
  if (pos == UINT32_MAX || !memory.Read8(pos + 1, modrm)) *modrm = bytes[1];
}

} // namespace

bool RunXorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings) {
  const uint32_t length = plan.length;
  host.PostProgressRange(length);
  // Posting every instruction would flood the bar's queue; a thousandth of the range is enough.
  const uint32_t minimumMove = std::max<uint32_t>(1, length / 1000);
  uint32_t lastPosted = 0;

  uint32_t pos = 0;
  while (pos < length) {
    if (host.StopRequested()) return false;
    const uint32_t address = plan.memoryStart + pos;
    uint8_t bytes[16] = {};
    InstructionText text = {};
    host.Disassemble(address, bytes, &text);
    text.TerminateFields();

    if (IsXorCandidate(text.dump)) {
      uint8_t opcode = 0;
      uint8_t modrm = 0;
      FirstTwoBytes(memory, pos, bytes, &opcode, &modrm);
      if (!IsZeroingXor(opcode, modrm)) findings.Write(XorFinding{address, &text});
    }

    const uint32_t instructionLength = InstructionStep(text);
    // The offset of the instruction's last byte; the last instruction may reach beyond the range.
    const uint64_t lastByte = static_cast<uint64_t>(pos) + instructionLength - 1;
    const uint32_t position = static_cast<uint32_t>(std::min<uint64_t>(lastByte, length));
    if (position >= lastPosted && position - lastPosted >= minimumMove) {
      host.PostProgressPos(position);
      lastPosted = position;
    }

    if (instructionLength >= length - pos) break;
    pos += instructionLength;
  }
  host.PostProgressPos(length);
  return true;
}
