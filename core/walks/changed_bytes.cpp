#include "core/walks/changed_bytes.h"

#include <algorithm>

namespace {

// The two copies of the compared stretch, indexed by offset.
struct Copies {
  const uint8_t* file = nullptr;
  const uint8_t* memory = nullptr;
  uint32_t length = 0;

  Copies(const ScanPlan& plan, ByteView fileView, ByteView memoryView)
      : length(ComparedLength(plan, fileView, memoryView)) {
    if (length == 0) return;
    file = fileView.data + plan.fileOffset;
    memory = memoryView.data;
  }

  bool Changed(uint32_t pos) const { return file[pos] != memory[pos]; }
};

// One past the instruction at place, at least one byte, never beyond the compared length.
uint32_t CoveredEnd(const DiffPlace& place, uint32_t length) {
  const uint64_t end = uint64_t{place.pos} + std::max<uint32_t>(place.length, 1);
  return static_cast<uint32_t>(std::min<uint64_t>(end, length));
}

} // namespace

ChangedRunWalk::ChangedRunWalk(const ScanPlan& plan, ByteView file, ByteView memory) {
  const Copies copies(plan, file, memory);
  file_ = copies.file;
  memory_ = copies.memory;
  length_ = copies.length;
}

bool ChangedRunWalk::Next(Patch* run) {
  Patch next;
  for (uint32_t pos = pos_; (pos = SkipEqualBlocks(file_, memory_, pos, length_)) < length_; ++pos) {
    if (file_[pos] == memory_[pos]) continue;
    if (next.changed > 0 && pos - next.end > kPatchGap) {
      pos_ = pos; // the next run's first byte
      *run = next;
      return true;
    }
    if (next.changed++ == 0) next.start = pos;
    next.end = next.coveredEnd = pos + 1;
  }
  pos_ = length_;
  if (next.changed == 0) return false;
  *run = next;
  return true;
}

uint32_t GroupPatches(const ScanPlan& plan, ByteView file, ByteView memory, const DiffPlace* places, uint32_t count,
                      Patch* out, uint32_t capacity) {
  const Copies copies(plan, file, memory);
  uint32_t written = 0;
  for (uint32_t i = 0; i < count && written < capacity;) {
    const uint32_t from = places[i].pos;
    if (from >= copies.length) break;
    uint32_t covered = CoveredEnd(places[i], copies.length);
    // Later places join while they lie within the gap behind the instructions so far (or, not as
    // the walk hands them over, inside them), so patches come out ascending and disjoint.
    for (++i; i < count && uint64_t{places[i].pos} <= uint64_t{covered} + kPatchGap; ++i)
      covered = std::max(covered, CoveredEnd(places[i], copies.length));
    Patch patch;
    patch.coveredEnd = covered;
    for (uint32_t pos = from; pos < covered; ++pos) {
      if (!copies.Changed(pos)) continue;
      if (patch.changed++ == 0) patch.start = pos;
      patch.end = pos + 1;
    }
    if (patch.changed > 0) out[written++] = patch;
  }
  return written;
}

ZeroPlaces CountZeroPlaces(const ScanPlan& plan, ByteView file, ByteView memory) {
  const Copies copies(plan, file, memory);
  ZeroPlaces zero;
  for (uint32_t pos = 0; (pos = SkipEqualBlocks(copies.file, copies.memory, pos, copies.length)) < copies.length;
       ++pos) {
    if (!copies.Changed(pos) || (copies.file[pos] != 0 && copies.memory[pos] != 0)) continue;
    if (zero.count++ == 0) zero.first = pos;
  }
  return zero;
}

uint32_t ChangedRuns(const ScanPlan& plan, ByteView file, ByteView memory, Patch* out, uint32_t capacity,
                     uint32_t* more) {
  ChangedRunWalk walk(plan, file, memory);
  uint32_t written = 0;
  *more = 0;
  for (Patch run; walk.Next(&run);) {
    if (written < capacity)
      out[written++] = run;
    else
      ++*more;
  }
  return written;
}

uint32_t PatchesWithoutDiff(const ScanPlan& plan, ByteView file, ByteView memory, uint32_t end, const Patch* patches,
                            uint32_t count, Patch* out, uint32_t capacity, uint32_t* more) {
  ChangedRunWalk walk(plan, file, memory);
  uint32_t written = 0;
  uint32_t k = 0; // the first patch that does not end before the run
  *more = 0;
  for (Patch run; walk.Next(&run) && run.end <= end;) {
    while (k < count && patches[k].coveredEnd <= run.start) ++k;
    if (k < count && patches[k].start < run.end) continue; // a Diff line's patch holds some of it
    if (written < capacity)
      out[written++] = run;
    else
      ++*more;
  }
  return written;
}
