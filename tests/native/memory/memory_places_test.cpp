// The walk of the address space: which regions make a place, how adjacent regions join, what the
// listed modules account for, and that the queries stay linear in the regions.
#include "core/memory/memory_places.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/memory_region.h"

namespace {

// Windows page protection values. The ones that grant execution are 0x10 and up, and a modifier
// such as kPageGuard is or-ed on top, so a protection has to be tested by its bits and not by
// equality.
constexpr uint32_t kR = 0x02;
constexpr uint32_t kRW = 0x04;
constexpr uint32_t kX = 0x10;
constexpr uint32_t kRX = 0x20;
constexpr uint32_t kRWX = 0x40;
constexpr uint32_t kWriteCopyX = 0x80;

// The address space as a list of regions that cover it from 0 to 2^32 in order; a query gives
// the region holding the address, as the system does.
class ScriptedRegions : public RegionQuery {
public:
  // The lookup in Query is a binary search by base, so the regions must be given in ascending
  // order and must not overlap.
  explicit ScriptedRegions(std::vector<AddressRegion> regions) : regions_(std::move(regions)) {}

  bool Query(uint64_t address, AddressRegion* out) override {
    // Counted before the lookup, so a query that fails counts too; the tests on linearity rest on
    // this number.
    ++queries;
    // Finds the first region that starts above the address; the one before it is then the only
    // region that could hold the address.
    auto above = std::upper_bound(regions_.begin(), regions_.end(), address,
                                  [](uint32_t a, const AddressRegion& r) { return a < r.base; });
    // Fails below the first region and in a gap behind one. A region at 0x1000 of size 0x1000
    // holds 0x1FFF (offset 0xFFF) but not 0x2000 (offset 0x1000), as the end is exclusive.
    if (above == regions_.begin() || address - (above - 1)->base >= (above - 1)->size) return false;
    *out = *(above - 1);
    return true;
  }

  uint32_t queries = 0;

private:
  std::vector<AddressRegion> regions_;
};

struct Places : PlaceSink {
  std::vector<MemoryPlace> taken;
  // The number of places after which Take asks for the end; the default is out of reach, so the
  // walk runs through.
  size_t endAfter = SIZE_MAX;
  bool Take(const MemoryPlace& place) override {
    taken.push_back(place);
    // The place is stored before the answer, so the one that ends the walk is kept as well: with
    // endAfter at 1, the first place gives 1 < 1, which is false.
    return taken.size() < endAfter;
  }
};

// Free memory belongs to no allocation, so the allocation base, the allocation protection and the
// type are all 0.
AddressRegion Free(uint32_t base, uint32_t size) { return {base, size, 0, 0, kMemFree, 0x01, 0}; }

AddressRegion Committed(uint32_t base, uint32_t size, uint32_t allocation, uint32_t allocationProtect, uint32_t protect,
                        uint32_t type = kMemPrivate) {
  return {base, size, allocation, allocationProtect, kMemCommit, protect, type};
}

AddressRegion Reserved(uint32_t base, uint32_t size, uint32_t allocation, uint32_t allocationProtect) {
  // Reserved pages have no current protection, hence the 0, while allocationProtect still tells
  // what the reservation asked for. A walk that judged by allocationProtect alone would take an
  // executable reservation for a place.
  return {base, size, allocation, allocationProtect, kMemReserve, 0, kMemPrivate};
}

// The regions given, with free ones in every gap up to 2^32.
std::vector<AddressRegion> Covered(std::vector<AddressRegion> used) {
  // Takes regions in ascending order without overlap, and puts a free region wherever the next
  // base lies above the end of the last one.
  std::vector<AddressRegion> all;
  uint64_t at = 0;
  for (const AddressRegion& r : used) {
    if (r.base > at) all.push_back(Free(static_cast<uint32_t>(at), static_cast<uint32_t>(r.base - at)));
    all.push_back(r);
    // Summed in 64 bits, because a region that reaches the top of the address space ends at
    // 0x100000000, which would wrap to 0 in 32 bits and add a second free region over everything.
    at = uint64_t{r.base} + r.size;
  }
  if (at < 0x100000000ull) all.push_back(Free(static_cast<uint32_t>(at), static_cast<uint32_t>(0x100000000ull - at)));
  return all;
}

// A listed image: headers, code and data, in one allocation.
std::vector<AddressRegion> Image(uint32_t base) {
  return {Committed(base, 0x1000, base, kWriteCopyX, kR, kMemImage),
          Committed(base + 0x1000, 0x3000, base, kWriteCopyX, kRX, kMemImage),
          Committed(base + 0x4000, 0x1000, base, kWriteCopyX, kRW, kMemImage)};
}

// Appends in the order given and does not sort, so callers pass the parts by ascending address.
std::vector<AddressRegion> Join(std::vector<std::vector<AddressRegion>> parts) {
  std::vector<AddressRegion> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct Walked {
  PlaceWalk walk;
  std::vector<MemoryPlace> places;
  uint32_t queries;
};

// Runs one walk over a fresh region list and sink and returns everything a test compares. The
// queries are those the region source counted itself, independent of the count in PlaceWalk.
Walked Walk(const std::vector<AddressRegion>& used, const std::vector<LoadedModule>& modules) {
  ScriptedRegions regions(Covered(used));
  Places places;
  const PlaceWalk walk = WalkPlaces(regions, modules.data(), static_cast<uint32_t>(modules.size()), places);
  return {walk, places.taken, regions.queries};
}

// The size equals the sum of the three regions Image makes, 0x1000 + 0x3000 + 0x1000, so the entry
// covers the image exactly.
const LoadedModule kProgram{"app.exe", 0x00400000, 0x5000};
const LoadedModule kKernel{"kernel32.dll", 0x7B600000, 0x5000};

TEST(MemoryPlaces, AProcessOfListedImagesAndDataHasNone) {
  const Walked walked = Walk(
      Join({Image(0x00400000),
            {Committed(0x00500000, 0x10000, 0x00500000, kRW, kRW), Reserved(0x00510000, 0xF0000, 0x00500000, kRW)},
            Image(0x7B600000)}),
      {kProgram, kKernel});
  // Finding nothing also happens when the system answers nothing, so the test first makes sure
  // that the walk got answers and was not ended by the sink.
  EXPECT_TRUE(walked.walk.answered);
  EXPECT_FALSE(walked.walk.ended);
  EXPECT_EQ(walked.walk.places, 0u);
  EXPECT_TRUE(walked.places.empty());
}

// Each case: the regions of one allocation (beside the listed program), and the place it makes.
struct PlaceCase {
  const char* what;
  std::vector<AddressRegion> regions;
  bool found;
  // Compared only when found is true; the cases without a place leave it empty.
  MemoryPlace place;
};

TEST(MemoryPlaces, EachAllocationMakesOnePlaceOfItsExecutableRegions) {
  constexpr uint32_t a = 0x00A30000;
  // An allocation made executable gives all its committed regions, even those now RW; otherwise
  // only the regions executable now count. Allocated RWX, the headers, code and data make 0x4000
  // bytes from a; allocated RW, only the 0x2000 bytes of code at a + 0x1000 remain. The protect
  // and codeStart expected are those of the first executable region, or of the place's start if
  // none is executable. The last flag concerns the first page of the allocation, which may lie
  // before the place.
  const PlaceCase cases[] = {
      {"one RWX page",
       {Committed(a, 0x1000, a, kRWX, kRWX)},
       true,
       {a, 0x1000, a, kRWX, kMemPrivate, kRWX, true, a, true, true}},
      {"allocated RWX, its headers made read-only, code RX and data RW behind them",
       {Committed(a, 0x1000, a, kRWX, kR), Committed(a + 0x1000, 0x2000, a, kRWX, kRX),
        Committed(a + 0x3000, 0x1000, a, kRWX, kRW)},
       true,
       {a, 0x4000, a, kRWX, kMemPrivate, kRX, true, a + 0x1000, true, true}},
      {"allocated RW, only its code made RX",
       {Committed(a, 0x1000, a, kRW, kR), Committed(a + 0x1000, 0x2000, a, kRW, kRX),
        Committed(a + 0x3000, 0x1000, a, kRW, kRW)},
       true,
       {a + 0x1000, 0x2000, a, kRW, kMemPrivate, kRX, true, a + 0x1000, true, true}},
      {"allocated RWX, now RW everywhere",
       {Committed(a, 0x2000, a, kRWX, kRW)},
       true,
       {a, 0x2000, a, kRWX, kMemPrivate, kRW, false, a, true, true}},
      {"a guard page first, then code",
       {Committed(a, 0x1000, a, kRWX, kRWX | kPageGuard), Committed(a + 0x1000, 0x1000, a, kRWX, kX)},
       true,
       {a, 0x2000, a, kRWX, kMemPrivate, kRWX | kPageGuard, true, a, false, false}},
      {"its first page no more than reserved",
       {Reserved(a, 0x1000, a, kRW), Committed(a + 0x1000, 0x1000, a, kRW, kRX)},
       true,
       {a + 0x1000, 0x1000, a, kRW, kMemPrivate, kRX, true, a + 0x1000, true, false}},
      {"a file mapped executable",
       {Committed(a, 0x3000, a, kRX, kRX, kMemMapped)},
       true,
       {a, 0x3000, a, kRX, kMemMapped, kRX, true, a, true, true}},
      {"an image nobody lists",
       Image(a),
       true,
       {a, 0x5000, a, kWriteCopyX, kMemImage, kRX, true, a + 0x1000, true, true}},
      {"only reserved, though executable", {Reserved(a, 0x10000, a, kRWX)}, false, {}},
      {"data", {Committed(a, 0x10000, a, kRW, kRW)}, false, {}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked walked = Walk(Join({Image(0x00400000), c.regions}), {kProgram});
    // An assertion that stops the test, since the first place is indexed below.
    ASSERT_EQ(walked.places.size(), c.found ? 1u : 0u);
    if (!c.found) continue;
    const MemoryPlace& p = walked.places[0];
    EXPECT_EQ(p.base, c.place.base);
    EXPECT_EQ(p.size, c.place.size);
    EXPECT_EQ(p.allocationBase, c.place.allocationBase);
    EXPECT_EQ(p.allocationProtect, c.place.allocationProtect);
    EXPECT_EQ(p.type, c.place.type);
    EXPECT_EQ(p.protect, c.place.protect);
    EXPECT_EQ(p.executable, c.place.executable);
    EXPECT_EQ(p.codeStart, c.place.codeStart);
    EXPECT_EQ(p.codeReadable, c.place.codeReadable);
    EXPECT_EQ(p.headerReadable, c.place.headerReadable);
  }
}

TEST(MemoryPlaces, AdjacentAllocationsAndAReservedGapMakeSeparatePlaces) {
  // The first two regions touch and have equal rights, but different allocation bases keep them
  // apart. The last three share the allocation 0x00A40000, and there the reserved page in the
  // middle splits the committed memory in two.
  const Walked walked = Walk(
      {Committed(0x00A30000, 0x1000, 0x00A30000, kRWX, kRWX), Committed(0x00A31000, 0x1000, 0x00A31000, kRWX, kRWX),
       Committed(0x00A40000, 0x1000, 0x00A40000, kRWX, kRWX), Reserved(0x00A41000, 0x1000, 0x00A40000, kRWX),
       Committed(0x00A42000, 0x1000, 0x00A40000, kRWX, kRWX)},
      {});
  ASSERT_EQ(walked.places.size(), 4u);
  EXPECT_EQ(walked.places[0].base, 0x00A30000u);
  EXPECT_EQ(walked.places[1].base, 0x00A31000u);
  EXPECT_EQ(walked.places[2].base, 0x00A40000u);
  EXPECT_EQ(walked.places[3].base, 0x00A42000u);
  for (const MemoryPlace& place : walked.places) EXPECT_EQ(place.size, 0x1000u);
}

// A loader entry that gives an image a smaller size still accounts for the whole image; a range
// that lies over private memory accounts for that memory.
TEST(MemoryPlaces, ListedModulesAccountForTheirImagesAndTheirRanges) {
  // The entry ends at 0x63081000, exactly where the image's code begins, so stepping over the
  // listed range alone would report the rest of the image.
  const LoadedModule shrunk{"zlib1.dll", 0x63080000, 0x1000};
  // Covers 0x00A30000 up to but not including 0x00A50000: the first private page is accounted for,
  // and the second, starting right at the end, is the one place left.
  const LoadedModule wide{"liar.dll", 0x00A30000, 0x20000};
  const Walked walked = Walk(Join({Image(0x00400000),
                                   {Committed(0x00A30000, 0x1000, 0x00A30000, kRWX, kRWX),
                                    Committed(0x00A50000, 0x1000, 0x00A50000, kRWX, kRWX)},
                                   Image(0x63080000)}),
                             {kProgram, shrunk, wide});
  ASSERT_EQ(walked.places.size(), 1u);
  EXPECT_EQ(walked.places[0].base, 0x00A50000u);
}

// A module's range is stepped over whole, and a region that runs into one is cut there.
TEST(MemoryPlaces, ModuleRangesAreSteppedOverAndCutRegions) {
  // The range begins inside a region of RWX memory and overlaps the next module's.
  const LoadedModule a{"a.dll", 0x00A31000, 0x3000};
  const LoadedModule b{"b.dll", 0x00A32000, 0x4000};
  // Listed with the higher base first, so the result must not depend on the order. Together the
  // ranges cover 0x00A31000 to 0x00A36000; of the region up to 0x00A38000 that leaves 0x1000 bytes
  // in front and 0x2000 behind.
  const Walked walked = Walk({Committed(0x00A30000, 0x8000, 0x00A30000, kRWX, kRWX)}, {b, a});
  ASSERT_EQ(walked.places.size(), 2u);
  EXPECT_EQ(walked.places[0].base, 0x00A30000u);
  EXPECT_EQ(walked.places[0].size, 0x1000u);
  EXPECT_EQ(walked.places[1].base, 0x00A36000u);
  EXPECT_EQ(walked.places[1].size, 0x2000u);
}

// One query per region outside the modules, and none inside them: the modules' regions are never
// asked about.
TEST(MemoryPlaces, QueriesAreLinearInTheRegionsOutsideTheModules) {
  std::vector<AddressRegion> used;
  std::vector<LoadedModule> modules;
  for (uint32_t k = 0; k < 500; ++k) {
    const uint32_t image = 0x10000000 + k * 0x10000;
    for (const AddressRegion& r : Image(image)) used.push_back(r);
    modules.push_back({"m.dll", image, 0x5000});
  }
  // Blocks of 0x1000 at steps of 0x2000 leave a free gap after each, so neighbours cannot join.
  // With the images there are 5501 free regions and 5000 blocks, thus 10501 queries expected.
  for (uint32_t k = 0; k < 5000; ++k) {
    const uint32_t block = 0x30000000 + k * 0x2000;
    used.push_back(Committed(block, 0x1000, block, kRW, kRW));
  }
  const std::vector<AddressRegion> all = Covered(used);
  const Walked walked = Walk(used, modules);
  EXPECT_EQ(walked.places.size(), 0u);
  // Every region but the 1500 of the images, and the free ones between them and the rest.
  EXPECT_EQ(walked.queries, all.size() - 3 * modules.size());
  // The walk's own count has to agree with what the region source saw.
  EXPECT_EQ(walked.walk.queries, walked.queries);
}

TEST(MemoryPlaces, TheSinkCanEndTheWalk) {
  // Built by hand and not through Walk, because endAfter has to be set before the walk starts.
  ScriptedRegions regions(Covered({Committed(0x00A30000, 0x1000, 0x00A30000, kRWX, kRWX),
                                   Committed(0x00B30000, 0x1000, 0x00B30000, kRWX, kRWX),
                                   Committed(0x00C30000, 0x1000, 0x00C30000, kRWX, kRWX)}));
  Places places;
  places.endAfter = 1;
  const PlaceWalk walk = WalkPlaces(regions, nullptr, 0, places);
  EXPECT_TRUE(walk.ended);
  EXPECT_EQ(places.taken.size(), 1u);
  // The place at which the sink asked for the end is still counted.
  EXPECT_EQ(walk.places, 1u);
  // The walk asked no further than the region after the place.
  EXPECT_LE(regions.queries, 3u);
}

// A system that answers nothing, or with a region that does not hold the address, ends the walk.
class AnswerOnce : public RegionQuery {
public:
  explicit AnswerOnce(AddressRegion answer) : answer_(answer) {}
  bool Query(uint64_t, AddressRegion* out) override {
    *out = answer_;
    // True for the first call alone. The counter rises either way, so a test can set it to 1
    // beforehand to have even the first call fail.
    return queries++ == 0;
  }
  uint32_t queries = 0;

private:
  AddressRegion answer_;
};

TEST(MemoryPlaces, AnAnswerThatDoesNotHoldTheAddressEndsTheWalk) {
  Places places;
  // A region that would be a good answer, so that only the failed return can end this walk.
  AnswerOnce none(Free(0, 0x10000));
  none.queries = 1; // answers nothing at all
  EXPECT_FALSE(WalkPlaces(none, nullptr, 0, places).answered);
  // An empty region would leave the walk asking at the same address forever; the other starts
  // above the address asked about. Both count as answered, yet no second query may follow.
  for (const AddressRegion& answer : {Free(0, 0), Free(0x1000, 0x1000)}) {
    AnswerOnce query(answer);
    const PlaceWalk walk = WalkPlaces(query, nullptr, 0, places);
    EXPECT_TRUE(walk.answered);
    EXPECT_EQ(walk.queries, 1u);
  }
  // One sink serves all three walks, so this covers them together.
  EXPECT_TRUE(places.taken.empty());
}

TEST(MemoryPlaces, HooksLeadingIntoAPlaceAreCountedAtItsEdges) {
  // In ascending order, with 0x00A30010 twice, since two hooks may lead to the same address and
  // both count. The outer values lie just below the place, at its end and at the top of the
  // address space.
  const uint64_t destinations[] = {0x00A2FFFF, 0x00A30000, 0x00A30010, 0x00A30010, 0x00A30FFF, 0x00A31000, 0xFFFFFFFF};
  const uint32_t count = static_cast<uint32_t>(std::size(destinations));
  // The start is inside and the end is not: 0x00A30000, 0x00A30010 twice and 0x00A30FFF make 4,
  // while 0x00A31000 belongs to the range that follows.
  EXPECT_EQ(CountLeadingInto(destinations, count, 0x00A30000, 0x1000), 4u);
  EXPECT_EQ(CountLeadingInto(destinations, count, 0x00A31000, 0x1000), 1u);
  // This range ends at 2^32; an end computed in 32 bits would be 0 and the count would miss
  // 0xFFFFFFFF.
  EXPECT_EQ(CountLeadingInto(destinations, count, 0xFFFF0000, 0x10000), 1u);
  EXPECT_EQ(CountLeadingInto(destinations, count, 0x00B00000, 0x1000), 0u);
  EXPECT_EQ(CountLeadingInto(destinations, 0, 0x00A30000, 0x1000), 0u);
}

TEST(MemoryPlaces, OnlyLinesLeadingOutsideEveryModuleCount) {
  HookFinding hook;
  hook.hasDestination = true;
  hook.destination = 0x00A30000;
  hook.outside = true;
  // Differs from hook in the one flag, so a destination alone is shown not to be enough.
  HookFinding inModule = hook;
  inModule.outside = false;
  HookFinding nowhere;
  TableFinding slot;
  slot.hasEntry = true;
  slot.hasDestination = true;
  slot.destination = 0x00B30000;
  slot.outside = true;
  // An entry that was found but not resolved: it carries a reason and no destination, and so
  // cannot count.
  TableFinding notChecked;
  notChecked.hasEntry = true;
  notChecked.reason = "forwarder loop";
  const ZeroFinding zero{0x00A30000, 1};
  uint64_t destination = 0;
  EXPECT_TRUE(LeadsOutside(hook, &destination));
  EXPECT_EQ(destination, 0x00A30000u);
  // Both tables share the type TableFinding, so Iat and Eat say which kind of line it is; the same
  // slot has to count as either.
  EXPECT_TRUE(LeadsOutside(Finding::Iat(slot), &destination));
  EXPECT_EQ(destination, 0x00B30000u);
  EXPECT_TRUE(LeadsOutside(Finding::Eat(slot), &destination));
  EXPECT_FALSE(LeadsOutside(inModule, &destination));
  EXPECT_FALSE(LeadsOutside(nowhere, &destination));
  EXPECT_FALSE(LeadsOutside(Finding::Iat(notChecked), &destination));
  // A finding of this kind has an address but leads nowhere, so its address must not be taken for
  // a destination.
  EXPECT_FALSE(LeadsOutside(zero, &destination));
}

} // namespace
