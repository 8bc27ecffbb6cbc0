// The Memory findings of a walk of the debuggee's memory (memory_places.h): a line for each place,
// with what it holds (memory_content.h) and how many of the search's lines lead into it, up to
// kMaxMemoryLines; one more line counts the rest, as for the Eat lines. The WoW64 layer's own
// views (IsWow64LayerView) get none. Runs on the walk's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/memory/memory_places.h"

// Memory lines one walk writes; the places beyond are counted in one line.
constexpr uint32_t kMaxMemoryLines = 64;

// The file of the system's image mapping at an address, as the user knows it.
class MappedFileNamer {
public:
  virtual ~MappedFileNamer() = default;
  // Into out (capacity counts the NUL); "" when the system does not say.
  virtual void PathAt(uint64_t address, char* out, size_t capacity) = 0;
  // Whether the process runs under WoW64 and the system names the file of the view at address
  // as one in the 64-bit system folder, where the WoW64 layer's own files lie.
  virtual bool InWow64SystemFolder(uint64_t address) = 0;
};

class MemoryReport : public PlaceSink {
public:
  // destinations (ascending, count of them): where the search's Hook, Iat and Eat lines lead
  // outside every module. Each must outlive the report. Of host, the disassembler and the stop
  // request are used: a stop ends the walk.
  MemoryReport(DebuggeeMemory& memory, WalkHost& host, MappedFileNamer& files, const uint64_t* destinations,
               uint32_t count, FindingSink& findings)
      : memory_(memory), host_(host), files_(files), destinations_(destinations), count_(count), findings_(findings) {}

  bool Take(const MemoryPlace& place) override;

  // After the walk: "Memory - 12 more regions outside every module" when places were left out.
  void Finish();

private:
  DebuggeeMemory& memory_;
  WalkHost& host_;
  MappedFileNamer& files_;
  const uint64_t* destinations_;
  uint32_t count_;
  FindingSink& findings_;
  uint32_t lines_ = 0;
  uint32_t rest_ = 0;
};

// A Memory finding about the walk as a whole.
void WriteMemoryReason(FindingSink& findings, const char* reason, uint32_t more = 0);
