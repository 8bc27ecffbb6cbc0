#include "scan/compare.h"

#include <windows.h>
#include <mbstring.h>

#include <cstring>

#include "log/log_file.h"
#include "host/fault_guard.h"
#include "host/host_calls.h"
#include "host/path_size.h"
#include "core/compare_plan.h"
#include "scan/finding_log.h"
#include "scan/module_file.h"
#include "scan/module_search.h"
#include "core/pe_headers.h"
#include "scan/progress_bar.h"
#include "core/relocations.h"
#include "scan/scan_session.h"
#include "scan/stretch_copy.h"
#include "scan/walk_host_adapter.h"
#include "core/xor_walk.h"

HWND g_progressBar;

namespace {

// What one comparison holds; DoCompare releases the buffers whichever way the comparison ends.
struct CompareRun {
  uint32_t pid;
  uint32_t base;
  uint32_t mode;
  ScanSession* session;
  char path[kPathSize];
  ModuleFile file;
  CompareOutcome outcome;
};

bool PathContains(const char* path, const char* part) {
  return _mbsstr(reinterpret_cast<const unsigned char*>(path),
                 reinterpret_cast<const unsigned char*>(part)) != nullptr;
}

// The host reports system processes under paths that are not theirs to read; their files are in
// the system directory. False when that path does not fit.
bool ApplySystemProcessPath(CompareRun& run) {
  static const char* const kNames[] = {"smss.exe", "csrss.exe", "winlogon.exe"};
  for (const char* name : kNames) {
    char part[32] = "system32\\";
    std::strcat(part, name);
    if (!PathContains(run.path, part)) continue;
    char systemDirectory[kPathSize] = {};
    UINT length = GetSystemDirectoryA(systemDirectory, kPathSize);
    if (length == 0 || length + 1 + std::strlen(name) >= kPathSize) return false;
    std::strcpy(run.path, systemDirectory);
    std::strcat(run.path, "\\");
    std::strcat(run.path, name);
    return true;
  }
  return true;
}

CompareOutcome DoCompareInside(CompareRun& run) {
  if (run.pid == 0) return OutcomeOf(CompareStatus::NotRun);
  if (!CallFindModulePath(run.base, run.path, sizeof run.path)) return OutcomeOf(CompareStatus::UnknownModule);
  _mbslwr(reinterpret_cast<unsigned char*>(run.path));
  if (!ApplySystemProcessPath(run)) return OutcomeOf(CompareStatus::PathTooLong);

  CompareOutcome read = ReadModuleFile(run.path, &run.file);
  if (read.status != CompareStatus::Compared) return read;
  const ByteView file = run.file.View();

  PeHeaders headers;
  PeStatus peStatus = ReadPeHeaders(file, &headers);
  if (peStatus != PeStatus::Ok) return OutcomeOf(CompareStatus::NotPeImage, PeStatusText(peStatus));

  ScanPlan plan;
  PlanStatus planStatus = PlanStretch(headers, run.base, file.size, &plan);
  if (planStatus != PlanStatus::Ok) return OutcomeOf(CompareStatus::BadPlan, PlanStatusText(planStatus));

  // The log's old name for a module whose import address table opens its first section.
  if (plan.iatLeftOut)
    g_log.Print("[pid: %d] [0x%X] %s, (system dll !)", run.pid, run.base, run.path);
  else
    g_log.Print("[pid: %d] [0x%X] %s", run.pid, run.base, run.path);

  if ((run.mode & SCAN_HOOK) && SkipAsPacked(headers, PathContains(run.path, "ntdll.dll")))
    return OutcomeOf(CompareStatus::Packed);

  // The loader relocated a module placed away from its preferred base; so must the comparison.
  if ((run.mode & SCAN_HOOK) && run.base != headers.imageBase) {
    RelocationCount count = ApplyRelocations(run.file.data, run.file.size, headers, run.base - headers.imageBase);
    if (count.rejected != 0)
      g_log.Print("[pid: %d] [0x%X] %s, %u relocations not applied (malformed)", run.pid, run.base, run.path,
                  count.rejected);
  }

  StretchCopy copy;
  if (!CopyStretch(plan, &copy)) return OutcomeOf(CompareStatus::NoMemory);
  if (run.mode & SCAN_HOOK) return SearchModule({run.pid, run.base, run.path, file, &headers}, copy, *run.session);

  WalkHostAdapter sweep(copy.compared.memoryStart + copy.compared.length);
  FindingLog findings(ModuleLabel{run.pid, run.base, run.path});
  findings.InSection(headers.firstSection.name);
  if (!RunXorWalk(copy.compared, copy.View(), sweep, findings)) return OutcomeOf(CompareStatus::Cancelled);
  CompareOutcome outcome = OutcomeOf(copy.Short() ? CompareStatus::MemoryShort : CompareStatus::Compared);
  outcome.delivered = copy.delivered;
  outcome.wanted = copy.wanted;
  outcome.compared = copy.compared.length;
  return outcome;
}

void RunInside(void* context) {
  auto* run = static_cast<CompareRun*>(context);
  run->outcome = DoCompareInside(*run);
}

} // namespace

CompareOutcome DoCompare(uint32_t pid, uint32_t base, uint32_t mode, ScanSession* session) {
  ScanSession ownSession(pid);
  CompareRun run;
  run.pid = pid;
  run.base = base;
  run.mode = mode;
  run.session = session != nullptr ? session : &ownSession;
  run.path[0] = '\0';
  GuardFault fault;
  if (!RunGuarded(RunInside, &run, &fault)) {
    run.outcome = OutcomeOf(CompareStatus::Fault);
    run.outcome.faultCode = fault.code;
    run.outcome.faultAddress = fault.address;
  }
  run.outcome.mode = mode;
  FindingLog findings(ModuleLabel{pid, base, run.path});
  findings.Write(run.outcome);
  if (run.outcome.status == CompareStatus::Compared || run.outcome.status == CompareStatus::MemoryShort)
    ++run.session->counts.modules;
  return run.outcome;
}
