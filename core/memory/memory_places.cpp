#include "core/memory/memory_places.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/code_width.h"
#include "core/memory/memory_region.h"

namespace {

bool Executable(uint32_t protect) { return (protect & kPageExecuteAny) != 0; }

bool Readable(uint32_t protect) { return protect != 0 && (protect & (kPageNoAccess | kPageGuard)) == 0; }

struct Span {
  uint64_t start;
  uint64_t end;
};

// The modules' ranges as disjoint spans in ascending order, and their bases in ascending order.
// Asked about addresses that only grow.
class ListedModules {
public:
  ListedModules() = default;
  ListedModules(const ListedModules&) = delete;
  ListedModules& operator=(const ListedModules&) = delete;
  ~ListedModules() {
    std::free(spans_);
    std::free(bases_);
  }

  // False when there is no memory for them.
  bool Take(const LoadedModule* modules, uint32_t count) {
    if (count == 0) return true;
    spans_ = static_cast<Span*>(std::calloc(count, sizeof(Span)));
    bases_ = static_cast<uint64_t*>(std::calloc(count, sizeof(uint64_t)));
    if (spans_ == nullptr || bases_ == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
      bases_[i] = modules[i].base;
      if (modules[i].size > 0) spans_[spanCount_++] = {modules[i].base, modules[i].base + modules[i].size};
    }
    baseCount_ = count;
    std::sort(bases_, bases_ + baseCount_);
    std::sort(spans_, spans_ + spanCount_, [](const Span& a, const Span& b) { return a.start < b.start; });
    // Overlapping and touching ranges become one span.
    uint32_t merged = 0;
    for (uint32_t i = 0; i < spanCount_; ++i) {
      if (merged > 0 && spans_[i].start <= spans_[merged - 1].end)
        spans_[merged - 1].end = std::max(spans_[merged - 1].end, spans_[i].end);
      else
        spans_[merged++] = spans_[i];
    }
    spanCount_ = merged;
    return true;
  }

  // The end of the span that holds at; at itself when none does.
  uint64_t Skip(uint64_t at) {
    while (next_ < spanCount_ && spans_[next_].end <= at) ++next_;
    return next_ < spanCount_ && spans_[next_].start <= at ? spans_[next_].end : at;
  }

  // The start of the first span above at (after Skip(at) gave at): where a region's piece ends.
  uint64_t NextStart() const { return next_ < spanCount_ ? spans_[next_].start : AddressSpaceTop(); }

  bool IsBase(uint64_t address) const { return std::binary_search(bases_, bases_ + baseCount_, address); }

private:
  Span* spans_ = nullptr;
  uint32_t spanCount_ = 0;
  uint64_t* bases_ = nullptr;
  uint32_t baseCount_ = 0;
  uint32_t next_ = 0; // the first span that ends above the last address asked about
};

// Gathers the pieces of regions, in ascending order, into places.
class Gatherer {
public:
  Gatherer(PlaceSink& sink, PlaceWalk& walk) : sink_(sink), walk_(walk) {}

  // The part [start, end) of region r; false once the sink ended the walk.
  bool Piece(const AddressRegion& r, uint64_t start, uint64_t end, bool listedImage) {
    if (start == r.allocationBase) {
      allocationStart_ = r.allocationBase;
      allocationStartReadable_ = r.state == kMemCommit && Readable(r.protect);
    }
    const bool qualifies = r.state == kMemCommit && (Executable(r.protect) || Executable(r.allocationProtect)) &&
                           !listedImage;
    if (!qualifies) return Flush();
    const bool joins = open_ && end_ == start && place_.allocationBase == r.allocationBase && place_.type == r.type &&
                       end - place_.base < AddressSpaceTop();
    if (!joins) {
      if (!Flush()) return false;
      place_ = MemoryPlace{};
      place_.base = start;
      place_.allocationBase = r.allocationBase;
      place_.allocationProtect = r.allocationProtect;
      place_.type = r.type;
      place_.protect = r.protect;
      place_.codeStart = place_.base;
      place_.codeReadable = Readable(r.protect);
      place_.headerReadable = allocationStart_ == r.allocationBase && allocationStartReadable_;
      open_ = true;
    }
    if (Executable(r.protect) && !place_.executable) {
      place_.executable = true;
      place_.protect = r.protect;
      place_.codeStart = start;
      place_.codeReadable = Readable(r.protect);
    }
    end_ = end;
    place_.size = end - place_.base;
    return true;
  }

  // Hands on the open place; false once the sink ended the walk.
  bool Flush() {
    if (!open_) return true;
    open_ = false;
    ++walk_.places;
    if (sink_.Take(place_)) return true;
    walk_.ended = true;
    return false;
  }

private:
  PlaceSink& sink_;
  PlaceWalk& walk_;
  MemoryPlace place_;
  bool open_ = false;
  uint64_t end_ = 0;
  uint64_t allocationStart_ = 0;         // the last allocation whose first region was seen ...
  bool allocationStartReadable_ = false; // ... and whether that region can be read
};

} // namespace

PlaceWalk WalkPlaces(RegionQuery& query, const LoadedModule* modules, uint32_t moduleCount, PlaceSink& sink) {
  PlaceWalk walk;
  ListedModules listed;
  if (!listed.Take(modules, moduleCount)) {
    walk.noMemory = true;
    return walk;
  }
  Gatherer places(sink, walk);
  uint64_t at = 0;
  const uint64_t top = AddressSpaceTop();
  while (at < top && walk.queries < kMaxRegionQueries) {
    const uint64_t past = listed.Skip(at);
    if (past != at) {
      at = past;
      continue;
    }
    AddressRegion r;
    ++walk.queries;
    if (!query.Query(at, &r)) break;
    walk.answered = true;
    const uint64_t regionEnd = r.base + r.size;
    // An answer that does not hold the address ends the walk rather than repeat it.
    if (r.base > at || regionEnd <= at) break;
    const uint64_t end = std::min(regionEnd, listed.NextStart());
    const bool listedImage = r.type == kMemImage && listed.IsBase(r.allocationBase);
    if (!places.Piece(r, at, end, listedImage)) return walk;
    at = end;
  }
  places.Flush();
  return walk;
}

bool LeadsOutside(const Finding& finding, uint64_t* destination) {
  switch (finding.kind) {
  case FindingKind::Hook: {
    const HookFinding& hook = finding.As<HookFinding>();
    if (!hook.hasDestination || !hook.outside) return false;
    *destination = hook.destination;
    return true;
  }
  case FindingKind::Iat:
  case FindingKind::Eat: {
    const TableFinding& table = finding.As<TableFinding>();
    if (!table.hasDestination || !table.outside) return false;
    *destination = table.destination;
    return true;
  }
  default: return false;
  }
}

uint32_t CountLeadingInto(const uint64_t* destinations, uint32_t count, uint64_t base, uint64_t size) {
  const uint64_t* first = std::lower_bound(destinations, destinations + count, base);
  const uint64_t* last = size > UINT64_MAX - base ? destinations + count
                                                  : std::lower_bound(first, destinations + count, base + size);
  return static_cast<uint32_t>(last - first);
}
