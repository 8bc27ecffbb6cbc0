// The hook search with its report on any bytes: patches grouped, instruction starts found,
// patches decoded and named. Input:
//   the width (bit 0 of the first byte: 64-bit code), memory start (4 bytes), length (2, at most 0x1000 used), file offset (2), file length (2,
//   likewise), memory copy size (2), module base below memory start (2), the compared section's
//   start and end as RVAs (2 + 2), the export directory's RVA and size (4 + 4),
//   the memory copy (as much of its size as the input holds), then the disassembler's answers
//   (FuzzHost).
// The file image is the whole input. The debuggee holds the memory copy at memory start and
// nothing else; the export table is read from it as the loaded module's.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "copy_memory.h"
#include "core/base/code_width.h"
#include "core/hooks/hook_report.h"
#include "core/hooks/hook_text.h"
#include "core/walks/changed_bytes.h"
#include "core/walks/compare_outcome.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/recording_sink.h"

namespace {

constexpr uint32_t kMaxStretch = 0x1000;

// Every destination is outside, named as private RWX memory.
class OutsideNamer : public DestinationNamer {
public:
  DestinationPlace Describe(uint64_t, char* out, size_t capacity) override {
    std::snprintf(out, capacity, "outside every module (private, RWX)");
    return DestinationPlace::Outside;
  }
};

// Hears the walk's places, checks the patches they make and those no Diff line lists, and hands
// them on to the report.
class CheckingReport {
public:
  explicit CheckingReport(HookReport& report) : report_(report) {}
  void Explain(const ScanPlan& plan, ByteView file, ByteView memory, const HookWalkResult& walk, WalkHost& host,
               RecordingSink& sink) {
    const uint32_t compared = ComparedLength(plan, file, memory);
    Check(walk.end <= compared, "the walk reached beyond the stretch");
    Patch patches[kMaxDiffPlaces];
    const uint32_t listed = GroupPatches(plan, file, memory, walk.places, walk.placeCount, patches, kMaxDiffPlaces);
    Check(listed <= walk.placeCount, "more patches than places");
    CheckPatches(plan, file, memory, patches, listed, compared);
    Patch unlisted[kMaxPatchesWithoutDiff];
    uint32_t more = 0;
    const uint32_t without = PatchesWithoutDiff(plan, file, memory, walk.end, patches, listed, unlisted,
                                                kMaxPatchesWithoutDiff, &more);
    CheckPatches(plan, file, memory, unlisted, without, walk.end);
    const uint8_t* f = file.data + plan.fileOffset;
    for (uint32_t k = 0; k < without; ++k) {
      for (uint32_t pos = unlisted[k].start; pos < unlisted[k].end; ++pos)
        Check(f[pos] == memory.data[pos] || f[pos] == 0 || memory.data[pos] == 0,
              "a patch without a Diff line holds a byte a Diff line would list");
      for (uint32_t i = 0; i < listed; ++i)
        Check(unlisted[k].end <= patches[i].start || unlisted[k].start >= patches[i].coveredEnd,
              "a patch without a Diff line inside one with");
    }
    patchCount = listed + without;
    linesBefore = sink.lines.size();
    report_.Explain(plan, file, memory, walk, host, sink);
  }
  uint32_t patchCount = 0;
  size_t linesBefore = 0;

private:
  static void CheckPatches(const ScanPlan& plan, ByteView file, ByteView memory, const Patch* patches, uint32_t count,
                           uint32_t end) {
    const uint8_t* f = file.data + plan.fileOffset;
    for (uint32_t k = 0; k < count; ++k) {
      const Patch& p = patches[k];
      Check(p.start < p.end && p.end <= p.coveredEnd && p.coveredEnd <= end, "patch outside its places");
      Check(p.changed >= 1 && p.changed <= p.end - p.start, "changed bytes miscounted");
      Check(f[p.start] != memory.data[p.start] && f[p.end - 1] != memory.data[p.end - 1],
            "patch does not begin and end with changed bytes");
      Check(k == 0 || p.start >= patches[k - 1].coveredEnd + kPatchGap, "patches overlap or touch");
    }
  }

  HookReport& report_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  FuzzInput input(data, size);
  UseTargetWidth((input.Take8() & 1) ? CodeWidth::Bits64 : CodeWidth::Bits32);
  const ScanPlan plan = TakeStretchPlan(input, kMaxStretch);
  const uint16_t memorySize = input.Take16();
  SearchedModule module;
  module.name = "module.dll";
  module.base = plan.memoryStart - input.Take16();
  module.section.start = input.Take16();
  module.section.end = input.Take16();
  DataDirectory directory;
  directory.rva = input.Take32();
  directory.size = input.Take32();

  const size_t held = std::min<size_t>(memorySize, input.RestSize());
  const std::unique_ptr<uint8_t[]> memoryBytes(new uint8_t[held > 0 ? held : 1]);
  input.TakeBytes(memoryBytes.get(), held);
  const ByteView memory{memoryBytes.get(), static_cast<uint32_t>(held)};
  const std::unique_ptr<uint8_t[]> fileBytes = ExactCopy(data, size);
  const ByteView file{fileBytes.get(), static_cast<uint32_t>(size)};

  CopyMemory debuggee(plan.memoryStart, memory);
  ExportTable exports;
  const uint32_t imageSize = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{plan.memoryStart - module.base} + memory.size, 0x100000000ull - module.base));
  ReadExportTable(LoadedImageBytes(module.base, imageSize, debuggee), directory, &exports);
  module.exports = &exports;

  OutsideNamer namer;
  HookReport report(module, debuggee, namer);
  CheckingReport checking(report);
  FuzzHost host(input, -1);
  RecordingSink sink;
  const HookWalkResult walk = RunHookWalk(plan, file, memory, host, sink);
  checking.Explain(plan, file, memory, walk, host, sink);
  report.WriteZeroPlaces(sink);
  sink.Write(HookSearchOutcome(walk));

  Check(report.hooks == checking.patchCount, "a patch without its Hook line");
  Check(report.outside <= report.hooks, "more outside than hooks");
  size_t hooks = 0;
  size_t zeros = 0;
  for (size_t i = 0; i < sink.lines.size(); ++i) {
    const std::string& line = sink.lines[i];
    const bool hook = StartsWith(line, "Hook - [0x");
    const bool zero = StartsWith(line, "Zero - [0x");
    if (hook || zero) Check(i >= checking.linesBefore && i + 1 < sink.lines.size(), "explained out of place");
    Check(!hook || line.size() < kHookLineSize, "Hook line longer than its buffer");
    hooks += hook;
    zeros += zero;
  }
  Check(hooks == report.hooks, "Hook lines miscounted");
  Check(zeros == (CountZeroPlaces(plan, file, memory).count > 0 ? 1u : 0u), "Zero line not once when due");
  Check(StartsWith(sink.lines.back(), "Complete: "), "no closing line last");
  return 0;
}
