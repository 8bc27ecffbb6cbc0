// The floor of the hook search: what its design cannot go below, each module's file read once and
// each stretch it compares copied once, over the modules and stretches the plug-in plans.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/pe/compare_plan.h"

namespace bench {

struct Module {
  std::string path;
  std::string name; // lower-cased file name, what the user types
  uint64_t base;
  ScanPlan plan;                 // the first section's stretch
  std::vector<ScanPlan> further; // the stretches of its further code sections that are compared
  uint32_t CodeLength() const;
};

// The debuggee's memory as the host reads it for the plug-in; each benchmark defines it for its
// host, so the floor copies as the plug-in does.
void FloorRead(void* out, uint64_t address, uint32_t size);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// The debuggee's modules whose files plan a stretch, with every code section the plug-in compares,
// as it plans them.
std::vector<Module> PlannedModules(uint32_t pid);

void CopyStretch(const ScanPlan& plan);
// Every stretch the hook search compares of the module, copied once.
void CopyStretches(const Module& module);
void HookFloor(const Module& module);
void HookFloor(const std::vector<Module>& modules);

// The floor's two halves, each alone, timed by run (which runs its work where the floor runs and
// returns the seconds it took): what a search that overlapped them could save at most.
void ReportFloorHalves(const std::function<double(const std::function<void()>&)>& run,
                       const std::vector<Module>& modules, double floor);

} // namespace bench
