// The hook search and the XOR sweep with any memory bytes and any disassembler answers (see
// FuzzHost). Input:
//   memory start (4 bytes), length (2, at most 0x1000 used), file offset (2), file length (2,
//   likewise), memory copy size (2),
//   stop after this many checks (1; 0xFF: never), the memory copy (as much of its size as the
//   input holds), then the disassembler's answers.
// The hook search's file image is the whole input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/report/finding_text.h"
#include "core/walks/compare_outcome.h"
#include "core/walks/hook_walk.h"
#include "core/walks/xor_walk.h"
#include "fuzz_host.h"
#include "fuzz_input.h"
#include "tests/support/recording_sink.h"

namespace {

// As large as the largest input (tools/fuzz.sh): longer stretches only repeat the default answer,
// and slow the run down.
constexpr uint32_t kMaxStretch = 0x1000;

// Offsets from the stretch's start of the disassembled addresses: each inside [0, end), each
// beyond the one before.
void CheckAddresses(const FuzzHost& host, uint32_t start, uint32_t end) {
  for (size_t i = 0; i < host.disassembled.size(); ++i) {
    const uint32_t pos = host.disassembled[i] - start;
    Check(pos < end, "disassembled outside the stretch");
    Check(i == 0 || pos > host.disassembled[i - 1] - start, "the walk went back");
  }
}

// Two terminated 255-character texts and the fixed words fit with room to spare.
void CheckLineLengths(const RecordingSink& sink) {
  for (const std::string& line : sink.lines) Check(line.size() < kFindingLineCapacity, "log line too long");
}

void CheckHookWalk(const ScanPlan& plan, const FuzzHost& host, const RecordingSink& sink, uint32_t total) {
  CheckAddresses(host, plan.memoryStart, std::min(plan.length, plan.fileLength));
  CheckLineLengths(sink);
  size_t diffs = 0;
  size_t stops = 0;
  for (const std::string& line : sink.lines) {
    diffs += StartsWith(line, "Diff - [0x");
    stops += line == "too many diff !! compare stop.";
  }
  Check(diffs == host.disassembled.size(), "a difference without its line");
  Check(stops <= 1, "more than one stop line");
  Check(stops == 0 || total > 50, "stopped before 50 bytes were counted");
  const size_t closing = host.stopped ? 0 : 1;
  Check(diffs + stops + closing == sink.lines.size(), "an unexpected line");
  if (!host.stopped)
    Check(sink.lines.back() == "Complete: " + std::to_string(static_cast<int>(total)) + " byte diff",
          "no closing line with the total");
}

void CheckXorWalk(const ScanPlan& plan, const FuzzHost& host, const RecordingSink& sink) {
  CheckAddresses(host, plan.memoryStart, plan.length);
  Check(plan.length == 0 || host.stopped || host.disassembled.size() >= 1, "nothing read");
  Check(host.ranges.size() == 1 && host.ranges[0] == plan.length, "range not posted once");
  for (size_t i = 0; i < host.positions.size(); ++i) {
    Check(host.positions[i] <= plan.length, "position beyond the range");
    Check(i == 0 || host.positions[i] >= host.positions[i - 1], "the bar went back");
  }
  if (!host.stopped) Check(!host.positions.empty() && host.positions.back() == plan.length, "no final position");
  CheckLineLengths(sink);
  for (const std::string& line : sink.lines) Check(StartsWith(line, "Xor - [0x"), "not a XOR line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  FuzzInput input(data, size);
  const ScanPlan plan = TakeStretchPlan(input, kMaxStretch);
  const uint16_t memorySize = input.Take16();
  const uint8_t stopAfter = input.Take8();
  const int stop = stopAfter == 0xFF ? -1 : stopAfter;

  // Exactly as large as what the input holds of it, like every buffer here.
  const size_t held = std::min<size_t>(memorySize, input.RestSize());
  const std::unique_ptr<uint8_t[]> memoryBytes(new uint8_t[held > 0 ? held : 1]);
  input.TakeBytes(memoryBytes.get(), held);
  const ByteView memory{memoryBytes.get(), static_cast<uint32_t>(held)};
  const std::unique_ptr<uint8_t[]> fileBytes = ExactCopy(data, size);
  const ByteView file{fileBytes.get(), static_cast<uint32_t>(size)};

  FuzzHost hookHost(input, stop);
  RecordingSink hookFindings;
  const HookWalkResult walk = RunHookWalk(plan, file, memory, hookHost, hookFindings);
  hookFindings.Write(HookSearchOutcome(walk));
  const uint32_t total = walk.total;
  CheckHookWalk(plan, hookHost, hookFindings, total);

  FuzzHost xorHost(input, stop);
  RecordingSink xorFindings;
  RunXorWalk(plan, memory, xorHost, xorFindings);
  CheckXorWalk(plan, xorHost, xorFindings);
  return 0;
}
