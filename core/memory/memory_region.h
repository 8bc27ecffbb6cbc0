// A region of the debuggee's memory as the system reports it, and its kind and protection as the
// lines write them; where a hook's destination lies when no module holds it. Each writes a
// NUL-terminated text into out (capacity counts the NUL; cut to it, always terminated when
// capacity > 0).
#pragma once

#include <cstddef>
#include <cstdint>

// Memory kinds and states as the system reports them for a region.
constexpr uint32_t kMemImage = 0x1000000;
constexpr uint32_t kMemMapped = 0x40000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemReserve = 0x2000;
constexpr uint32_t kMemFree = 0x10000;

struct MemoryRegion {
  bool queried = false; // false: the query failed
  uint32_t state = 0;   // kMemCommit, kMemReserve or kMemFree
  uint32_t type = 0;    // kMemImage, kMemMapped or kMemPrivate
  uint32_t protect = 0; // PAGE_* value
};

// A memory kind as its text: "image", "mapped", "private", or "type 0x%X" for another value.
void FormatMemoryType(char* out, size_t capacity, uint32_t type);

// A protection as a short text: "none" (no access), "R", "RW", "RWC" (write-copy), "X", "RX",
// "RWX", "RWXC" (execute write-copy), with " guard" and " nocache" behind when those bits are
// set; "0x%X" for a value that is none of these.
void FormatProtection(char* out, size_t capacity, uint32_t protect);

// The owner text of a destination no module holds: "outside every module (private, RWX)" with
// the region's kind ("image", "mapped", "private", or "type 0x%X") and protection;
// "(private, reserved)" for reserved memory, "(free)" for free memory, "(unknown)" when the
// query failed.
void FormatOutsideOwner(char* out, size_t capacity, const MemoryRegion& region);
