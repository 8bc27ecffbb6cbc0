// The comparison's planning on any file: headers, then the stretch, then the hook search over the
// file and a memory copy, in either width. Input: a masked module (fuzz_input.h: the width, the
// module base, XOR mask for the memory copy, then the whole file image). The memory copy holds the planned stretch of the file, each byte
// XOR-ed with mask byte (pos % 4), so the mask decides where the two differ.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "core/walks/compare_outcome.h"
#include "core/walks/hook_walk.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/recording_sink.h"

namespace {

constexpr uint32_t kMaxCopy = 0x10000; // the memory copy's cap, so a huge section stays quick
constexpr uint32_t kUntouched = 0xDEADBEEF;

void CheckPlan(const PeHeaders& pe, uint64_t base, uint32_t fileSize, const ScanPlan& plan) {
  Check(plan.fileLength <= plan.length, "file-backed part longer than the stretch");
  Check(plan.length <= pe.sizeOfImage, "stretch longer than the image");
  Check(plan.memoryStart <= AddressSpaceTop() - plan.length, "stretch passes the address space");
  const uint32_t skipped = plan.iatLeftOut ? pe.iatSize : 0;
  Check(plan.memoryStart - base == uint64_t{pe.firstSection.virtualAddress} + skipped,
        "stretch does not start at the section, behind the IAT");
  Check(plan.fileLength == 0 || static_cast<uint64_t>(plan.fileOffset) + plan.fileLength <= fileSize,
        "file-backed part outside the file");
}

void CheckHookWalk(const ScanPlan& plan, ByteView file, ByteView memory, const FuzzHost& host,
                   const RecordingSink& sink, uint32_t total) {
  const uint32_t end = std::min({plan.length, plan.fileLength, memory.size});
  uint64_t previous = 0;
  for (size_t i = 0; i < host.disassembled.size(); ++i) {
    const uint32_t pos = host.disassembled[i] - plan.memoryStart;
    Check(pos < end, "difference outside the compared stretch");
    Check(i == 0 || pos > previous, "the walk went back");
    previous = pos;
    const uint8_t m = memory.data[pos];
    const uint8_t f = file.data[plan.fileOffset + pos];
    Check(m != f && m != 0 && f != 0, "reported a place that is no difference");
  }
  // Every answer is "CC": one byte counted per difference, so the stop rule ends the walk at
  // the 52nd.
  Check(host.disassembled.size() <= 51, "the stop rule did not fire");
  Check(total == host.disassembled.size(), "total is not the bytes counted");
  Check(sink.lines.back() == "Complete: " + std::to_string(total) + " byte diff", "no closing line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  MaskedModule module;
  if (!TakeMaskedModule(input, &module)) return 0;
  const uint64_t base = module.base;
  const uint8_t* mask = module.mask;
  const ByteView file = module.file;
  const uint32_t fileSize = file.size;

  PeHeaders pe;
  pe.sizeOfImage = kUntouched;
  if (ReadPeHeaders(file, &pe) != PeStatus::Ok) {
    Check(pe.sizeOfImage == kUntouched, "refused headers were written");
    return 0;
  }
  Check(pe.width == TargetWidth(), "headers read in another layout than the debuggee's");
  Check(pe.sectionCount >= 1, "no section");
  Check(static_cast<uint64_t>(pe.sectionTableOffset) + 40ull * pe.sectionCount <= fileSize,
        "section table outside the file");

  ScanPlan plan;
  plan.length = kUntouched;
  if (PlanStretch(pe, base, fileSize, &plan) != PlanStatus::Ok) {
    Check(plan.length == kUntouched, "a refused plan was written");
    return 0;
  }
  CheckPlan(pe, base, fileSize, plan);

  const uint32_t copyLength = std::min(plan.length, kMaxCopy);
  const std::unique_ptr<uint8_t[]> copy = MaskedCopy(plan, file, mask, copyLength);
  const ByteView memory{copy.get(), copyLength};

  FuzzHost host(FuzzInput(nullptr, 0), -1);
  RecordingSink sink;
  const HookWalkResult walk = RunHookWalk(plan, file, memory, host, sink);
  sink.Write(HookSearchOutcome(walk));
  const uint32_t total = walk.total;
  CheckHookWalk(plan, file, memory, host, sink, total);
  return 0;
}
