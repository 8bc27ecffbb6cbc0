#include "core/hooks/hook_report.h"

#include <algorithm>
#include <cstring>

#include "core/base/code_width.h"
#include "core/base/dump_text.h"

namespace {

// Instruction lengths as the host's disassembler reads them, from the memory copy where it holds
// the bytes (no read of the debuggee), from the debuggee beyond it.
class HostLengths : public InstructionLengths {
public:
  HostLengths(WalkHost& host, const ScanPlan& plan, ByteView memory) : host_(host), plan_(plan), memory_(memory) {}

  uint32_t LengthAt(uint64_t address) override {
    InstructionText text = {};
    const uint64_t pos = address - plan_.memoryStart;
    if (pos < memory_.size) {
      uint8_t bytes[16] = {};
      std::memcpy(bytes, memory_.data + pos, std::min<uint64_t>(sizeof bytes, memory_.size - pos));
      host_.DisassembleCopy(address, bytes, &text);
    } else {
      uint8_t bytes[16];
      host_.Disassemble(address, bytes, &text);
    }
    text.TerminateFields();
    return DumpByteCount(text.dump, sizeof text.dump);
  }

private:
  WalkHost& host_;
  const ScanPlan& plan_;
  ByteView memory_;
};

// The debuggee's memory as a walk reads it: the memory copy where it holds the bytes asked for,
// the debuggee beyond it, so the walk starts from the bytes the Diff lines show.
class CopyFirst : public DebuggeeMemory {
public:
  CopyFirst(const ScanPlan& plan, ByteView memory, DebuggeeMemory& debuggee)
      : plan_(plan), memory_(memory), debuggee_(debuggee) {}

  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    const uint64_t pos = address - plan_.memoryStart;
    if (pos < memory_.size && length <= memory_.size - pos) {
      std::memcpy(out, memory_.data + pos, length);
      return true;
    }
    return debuggee_.Read(address, out, length);
  }

private:
  const ScanPlan& plan_;
  ByteView memory_;
  DebuggeeMemory& debuggee_;
};

constexpr uint32_t kDecodeBytes = 16;
constexpr uint32_t kNoHotPatch = UINT32_MAX;

// Where a hot patch's long jump (E9 rel32) lies: five bytes above a short jump back to it (EB F9)
// that the patch changed. kNoHotPatch when the patch holds none.
uint32_t HotPatchJump(ByteView memory, const Patch& patch) {
  for (uint32_t pos = patch.start; pos < patch.end; ++pos) {
    uint8_t jump = 0;
    uint8_t back = 0;
    uint8_t opcode = 0;
    if (pos >= 5 && memory.Read8(pos, &jump) && memory.Read8(pos + 1, &back) && memory.Read8(pos - 5, &opcode) &&
        jump == 0xEB && back == 0xF9 && opcode == 0xE9)
      return pos - 5;
  }
  return kNoHotPatch;
}

// Changed bytes in [from, to) of the stretch.
uint32_t CountChanged(const ScanPlan& plan, ByteView file, ByteView memory, uint32_t from, uint32_t to) {
  uint32_t changed = 0;
  for (uint32_t pos = from; pos < to; ++pos) {
    uint8_t f = 0;
    uint8_t m = 0;
    if (file.Read8(plan.fileOffset + pos, &f) && memory.Read8(pos, &m) && f != m) ++changed;
  }
  return changed;
}
constexpr size_t kNameSize = 600; // a module's file name and an export's name, both bounded

const ExportTable kNoExports;

const ExportTable& ExportsOf(const SearchedModule& module) {
  return module.exports != nullptr ? *module.exports : kNoExports;
}

} // namespace

uint32_t HookReport::GatherPatches(const ScanPlan& plan, ByteView file, ByteView memory, const HookWalkResult& walk,
                                   Patch* patches) {
  Patch withDiff[kMaxDiffPlaces];
  const uint32_t withDiffCount = GroupPatches(plan, file, memory, walk.places, walk.placeCount, withDiff,
                                              kMaxDiffPlaces);
  Patch withoutDiff[kMaxPatchesWithoutDiff];
  uint32_t more = 0;
  const uint32_t withoutDiffCount = PatchesWithoutDiff(plan, file, memory, walk.end, withDiff, withDiffCount,
                                                       withoutDiff, kMaxPatchesWithoutDiff - withoutDiff_, &more);
  withoutDiff_ += withoutDiffCount;
  withoutDiffMore_ += more;
  std::merge(withDiff, withDiff + withDiffCount, withoutDiff, withoutDiff + withoutDiffCount, patches,
             [](const Patch& a, const Patch& b) { return a.start < b.start; });
  return withDiffCount + withoutDiffCount;
}

uint64_t HookReport::InstructionStart(const ScanPlan& plan, const Patch* previous, uint64_t address,
                                      InstructionLengths& lengths) const {
  const ExportTable& exports = ExportsOf(module_);
  // The nearest known instruction start at or below the changed byte inside the stretch.
  bool bounded = false;
  uint64_t boundary = 0;
  const ExportEntry* below = NearestCodeExport(exports, static_cast<uint32_t>(address - module_.base),
                                               module_.section.start, module_.section.end);
  if (below != nullptr) {
    const uint64_t at = AddressPlus(module_.base, below->rva);
    if (at >= plan.memoryStart && at <= address) {
      bounded = true;
      boundary = at;
    }
  }
  if (previous != nullptr) {
    const uint64_t previousEnd = plan.memoryStart + previous->coveredEnd;
    if (!bounded || previousEnd > boundary) boundary = previousEnd;
    bounded = true;
  }
  return bounded ? FindInstructionStart(boundary, address, lengths) : address;
}

HookDecode HookReport::DecodeAt(const ScanPlan& plan, ByteView memory, uint64_t start) {
  // The start lies in [plan.memoryStart, the changed byte]: inside the memory copy.
  const uint32_t startPos = static_cast<uint32_t>(start - plan.memoryStart);
  uint32_t available = std::min(kDecodeBytes, memory.size - startPos);
  uint8_t bytes[kDecodeBytes];
  std::memcpy(bytes, memory.data + startPos, available);
  // An instruction at the stretch's end goes on in the debuggee, as its Diff line reads it.
  uint8_t beyond[kDecodeBytes];
  if (available < kDecodeBytes && start + kDecodeBytes <= AddressSpaceTop() &&
      debuggee_.Read(start, beyond, kDecodeBytes)) {
    std::memcpy(bytes, beyond, kDecodeBytes);
    available = kDecodeBytes;
  }
  return DecodeHook(start, bytes, available, TargetWidth(), debuggee_);
}

FollowedHook HookReport::Follow(const ScanPlan& plan, ByteView memory, uint64_t start, const Patch& patch) {
  CopyFirst code(plan, memory, debuggee_);
  return FollowHook(start, plan.memoryStart + patch.end, TargetWidth(), code);
}

void HookReport::WriteHook(const ScanPlan& plan, ByteView file, ByteView memory, const Patch& patch,
                           const HookDecode& decode, const FollowedHook& followed, FindingSink& findings) {
  const ExportTable& exports = ExportsOf(module_);
  const uint64_t address = plan.memoryStart + patch.start;
  char function[kNameSize];
  const uint32_t nameRva = static_cast<uint32_t>((decode.hotPatch ? decode.function : address) - module_.base);
  FormatCodeName(function, sizeof function, module_.name, exports, nameRva, module_.section);
  const bool followedOn = decode.kind == HookKind::Patch;
  const bool hasDestination = followedOn ? followed.hasDestination : decode.hasDestination;
  const uint64_t destination = followedOn ? followed.destination : decode.destination;
  char owner[kNameSize] = "";
  const bool away = hasDestination && namer_.Describe(destination, owner, sizeof owner) == DestinationPlace::Outside;
  if (away) ++outside;
  HookFinding finding;
  finding.address = address;
  finding.function = function;
  finding.changed = patch.changed;
  finding.kind = followedOn ? followed.kind : HookKindText(decode.kind);
  finding.hasDestination = hasDestination;
  finding.destination = destination;
  finding.path = followedOn ? followed.path : "";
  finding.owner = owner;
  finding.outside = away;
  finding.memory = memory.data + patch.start;
  finding.file = file.data + plan.fileOffset + patch.start; // the patch lies in both copies
  finding.length = patch.end - patch.start;
  findings.Write(finding);
  ++hooks;
}

void HookReport::AddZeroPlaces(const ScanPlan& plan, ByteView file, ByteView memory) {
  const ZeroPlaces zero = CountZeroPlaces(plan, file, memory);
  if (zero.count == 0) return;
  changed = true;
  if (zeroCount_ == 0) firstZero_ = plan.memoryStart + zero.first;
  zeroCount_ += zero.count;
}

void HookReport::Explain(const ScanPlan& plan, ByteView file, ByteView memory, const HookWalkResult& walk,
                         WalkHost& host, FindingSink& findings) {
  // Both kinds of patch, in the order they lie in.
  Patch patches[kMaxDiffPlaces + kMaxPatchesWithoutDiff];
  const uint32_t patchCount = GatherPatches(plan, file, memory, walk, patches);
  changed = changed || walk.placeCount > 0;
  HostLengths lengths(host, plan, memory);
  for (uint32_t k = 0; k < patchCount; ++k) {
    Patch patch = patches[k];
    // A hot patch's long jump may lie over padding whose bytes were 0 (no Diff place) or whose
    // instructions hide it from a decoding forward: the patch begins with it.
    const uint32_t hotJump = HotPatchJump(memory, patch);
    if (hotJump < patch.start) {
      patch.changed += CountChanged(plan, file, memory, hotJump, patch.start);
      patch.start = hotJump;
    }
    const uint64_t address = plan.memoryStart + patch.start;
    uint64_t start = InstructionStart(plan, k > 0 ? &patches[k - 1] : nullptr, address, lengths);
    if (hotJump != kNoHotPatch) start = plan.memoryStart + hotJump;
    const HookDecode decode = DecodeAt(plan, memory, start);
    const FollowedHook followed = decode.kind == HookKind::Patch ? Follow(plan, memory, start, patch) : FollowedHook{};
    WriteHook(plan, file, memory, patch, decode, followed, findings);
  }
  AddZeroPlaces(plan, file, memory);
}

void HookReport::WriteZeroPlaces(FindingSink& findings) {
  if (zeroCount_ == 0) return;
  findings.Write(ZeroFinding{firstZero_, zeroCount_, withoutDiffMore_});
}
