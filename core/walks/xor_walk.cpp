#include "core/walks/xor_walk.h"

#include <algorithm>

#include "core/base/dump_text.h"

namespace {

constexpr uint32_t kWindow = 16; // the bytes the host's disassembler is handed for one instruction

// The instruction's first two bytes: from the memory copy where it holds them, otherwise from the
// 16 bytes just read for the disassembler (so at the copy's last byte the second is bytes[1]).
void FirstTwoBytes(ByteView memory, uint32_t pos, const uint8_t bytes[16], uint8_t* opcode, uint8_t* modrm) {
  if (!memory.Read8(pos, opcode)) *opcode = bytes[0];
  if (pos == UINT32_MAX || !memory.Read8(pos + 1, modrm)) *modrm = bytes[1];
}

} // namespace

XorWalk::XorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings)
    : plan_(plan), memory_(memory), host_(host), findings_(findings),
      // Each position is a repaint of the bar; a hundredth of the range is as much as an eye sees.
      minimumMove_(std::max<uint32_t>(1, plan.length / 100)) {
  host_.PostProgressRange(plan_.length);
}

bool XorWalk::WalkOn(uint32_t count) {
  for (uint32_t walked = 0; !ended_ && walked < count; ++walked) {
    if (pos_ >= plan_.length) {
      host_.PostProgressPos(plan_.length);
      ended_ = true;
    } else if (host_.StopRequested()) {
      ended_ = stopped_ = true;
    } else {
      const uint64_t address = plan_.memoryStart + pos_;
      const uint32_t instructionLength = memory_.Contains(pos_, kWindow) ? StepInCopy(address, memory_.data + pos_)
                                                                         : StepAtTheEnd(address, pos_);
      PostProgress(pos_, instructionLength);
      // The last instruction may reach beyond the range.
      pos_ = instructionLength >= plan_.length - pos_ ? plan_.length : pos_ + instructionLength;
    }
  }
  return !ended_;
}

// Most instructions are no candidate, and their length alone costs the host a fraction of their texts.
uint32_t XorWalk::StepInCopy(uint64_t address, const uint8_t* bytes) {
  if (!IsXorCandidateOpcode(bytes[0])) return std::max<uint32_t>(1, host_.InstructionLength(address, bytes));
  InstructionText text = {};
  host_.DisassembleCopy(address, bytes, &text);
  text.TerminateFields();
  Select(address, text, bytes[0], bytes[1]);
  return InstructionStep(text);
}

// Where the copy ends within the instruction's 16 bytes, they are read from the debuggee.
uint32_t XorWalk::StepAtTheEnd(uint64_t address, uint32_t pos) {
  uint8_t bytes[kWindow] = {};
  InstructionText text = {};
  host_.Disassemble(address, bytes, &text);
  text.TerminateFields();
  uint8_t opcode = 0;
  uint8_t modrm = 0;
  FirstTwoBytes(memory_, pos, bytes, &opcode, &modrm);
  Select(address, text, opcode, modrm);
  return InstructionStep(text);
}

void XorWalk::Select(uint64_t address, const InstructionText& text, uint8_t opcode, uint8_t modrm) {
  if (IsXorCandidate(text.dump) && !IsZeroingXor(opcode, modrm)) findings_.Write(XorFinding{address, &text});
}

// The offset of the instruction's last byte, when it has moved far enough from the last one posted.
void XorWalk::PostProgress(uint32_t pos, uint32_t instructionLength) {
  const uint64_t lastByte = static_cast<uint64_t>(pos) + instructionLength - 1;
  const uint32_t position = static_cast<uint32_t>(std::min<uint64_t>(lastByte, plan_.length));
  if (position >= lastPosted_ && position - lastPosted_ >= minimumMove_) {
    host_.PostProgressPos(position);
    lastPosted_ = position;
  }
}

bool RunXorWalk(const ScanPlan& plan, ByteView memory, WalkHost& host, FindingSink& findings) {
  XorWalk walk(plan, memory, host, findings);
  while (walk.WalkOn(UINT32_MAX)) {
  }
  return !walk.Stopped();
}
