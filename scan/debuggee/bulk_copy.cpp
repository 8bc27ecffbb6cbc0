#include "scan/debuggee/bulk_copy.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "host/debugger.h"

namespace {

constexpr uint32_t kPage = 0x1000;
constexpr uint8_t kBreakpoint = 0xCC;

// The bytes of the stretch at pos, up to the end of the page that holds them.
uint32_t PagePart(const ScanPlan& plan, uint32_t pos) {
  return std::min(kPage - (plan.memoryStart + pos) % kPage, plan.length - pos);
}

// The file's bytes for the stretch, as far as the file holds them.
ByteView FileBytes(const ScanPlan& plan, ByteView file) {
  if (file.data == nullptr || !file.Contains(plan.fileOffset, plan.fileLength)) return {};
  return ByteView{file.data + plan.fileOffset, plan.fileLength};
}

// Whether the count bulk bytes at pos are what the host reads there: none of them can be a
// breakpoint of the host's, and none makes a finding, being the file's (0 past its end).
bool StandsAsRead(const uint8_t* memory, ByteView expected, uint32_t pos, uint32_t count) {
  if (std::memchr(memory + pos, kBreakpoint, count) != nullptr) return false;
  const uint32_t inFile = pos < expected.size ? std::min(count, expected.size - pos) : 0;
  if (inFile != 0 && std::memcmp(memory + pos, expected.data + pos, inFile) != 0) return false;
  for (uint32_t i = inFile; i < count; ++i)
    if (memory[pos + i] != 0) return false;
  return true;
}

bool ReadInBulk(void* process, uint8_t* out, uint32_t address, uint32_t size) {
  SIZE_T read = 0;
  return ReadProcessMemory(static_cast<HANDLE>(process), reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)),
                           out, size, &read) &&
         read == size;
}

} // namespace

bool CopyInBulk(const ScanPlan& plan, const BulkSource& source, uint8_t* memory) {
  if (source.process == nullptr || plan.length == 0 ||
      !ReadInBulk(source.process, memory, plan.memoryStart, plan.length))
    return false;
  const ByteView expected = FileBytes(plan, source.file);
  uint32_t pages = 0;
  uint32_t doubtful = 0;
  for (uint32_t pos = 0; pos < plan.length; pos += PagePart(plan, pos)) {
    ++pages;
    if (!StandsAsRead(memory, expected, pos, PagePart(plan, pos))) ++doubtful;
  }
  // Where nearly every page needs the host, its one read of the whole stretch costs less.
  if (doubtful > pages / 4 * 3) return false;
  for (uint32_t pos = 0; pos < plan.length && doubtful != 0; pos += PagePart(plan, pos)) {
    const uint32_t part = PagePart(plan, pos);
    if (StandsAsRead(memory, expected, pos, part)) continue;
    if (!HostDebugger().ReadWhole(memory + pos, plan.memoryStart + pos, part)) return false;
    --doubtful;
  }
  return true;
}
