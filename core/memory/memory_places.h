// The walk of the debuggee's address space after an all-modules hook search: the places of
// executable memory that no listed module accounts for, and how many of the search's hooks lead
// into each. The system's memory queries come through RegionQuery, so the walk is the same over
// the debuggee and over a test's script. Pure: any thread may call these.
#pragma once

#include <cstdint>

#include "core/base/finding.h"
#include "core/tables/export_resolution.h"

// Protection bits as the system reports them.
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageGuard = 0x100;
constexpr uint32_t kPageExecuteAny = 0xF0; // PAGE_EXECUTE, _READ, _READWRITE or _WRITECOPY

// The most queries one walk makes: a region is at least a page, and 2^32 bytes hold 2^20 of them
// (a 64-bit process's regions are as many as its allocations, far fewer).
constexpr uint32_t kMaxRegionQueries = 1u << 20;

// One region as the system's memory query reports it.
struct AddressRegion {
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t allocationBase = 0;
  uint32_t allocationProtect = 0;
  uint32_t state = 0; // kMemCommit, kMemReserve or kMemFree
  uint32_t protect = 0;
  uint32_t type = 0; // kMemImage, kMemMapped or kMemPrivate
};

class RegionQuery {
public:
  virtual ~RegionQuery() = default;
  // The region that holds address; false when the system gives no answer.
  virtual bool Query(uint64_t address, AddressRegion* out) = 0;
};

// Adjacent committed regions of one allocation, of one kind, each executable now or allocated
// executable, that no listed module accounts for.
struct MemoryPlace {
  uint64_t base = 0;
  uint64_t size = 0;
  uint64_t allocationBase = 0;
  uint32_t allocationProtect = 0;
  uint32_t type = 0;
  uint32_t protect = 0;        // its first region's that is executable now, else its first region's
  bool executable = false;     // a region of it is executable now
  uint64_t codeStart = 0;      // the first byte of that region; base when none is
  bool codeReadable = false;   // that region (or the first) is neither no-access nor a guard page
  bool headerReadable = false; // the allocation's first region is committed and readable
};

class PlaceSink {
public:
  virtual ~PlaceSink() = default;
  // One place, in ascending order; false ends the walk.
  virtual bool Take(const MemoryPlace& place) = 0;
};

struct PlaceWalk {
  bool answered = false; // the system answered a query
  bool noMemory = false; // no room to order the modules: nothing walked
  bool ended = false;    // the sink ended the walk
  uint32_t queries = 0;
  uint32_t places = 0; // given to the sink
};

// Walks the address space upwards from 0, one query per region outside the listed modules, whose
// images (base and size as the list gives them, in any order, overlapping or not) it steps over
// whole, and hands sink each place. An image
// region whose allocation starts at a listed module's base is that module's (its list entry may
// give a smaller size). Ends where the system stops answering, at the top of the debuggee's address
// space (AddressSpaceTop), or after
// kMaxRegionQueries queries; the time is linear in the regions and the modules.
PlaceWalk WalkPlaces(RegionQuery& query, const LoadedModule* modules, uint32_t moduleCount, PlaceSink& sink);

// Whether a Hook, Iat or Eat finding leads to memory no module holds; *destination is where.
bool LeadsOutside(const Finding& finding, uint64_t* destination);

// How many of the destinations (ascending) lie in [base, base + size).
uint32_t CountLeadingInto(const uint64_t* destinations, uint32_t count, uint64_t base, uint64_t size);
