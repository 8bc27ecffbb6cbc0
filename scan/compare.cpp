#include "compare.h"

#include <windows.h>
#include <mbstring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "log/log_file.h"
#include "plugin/fault_guard.h"
#include "plugin/host_calls.h"
#include "plugin/path_size.h"
#include "scan/compare_plan.h"
#include "scan/hook_walk.h"
#include "scan/hook_report.h"
#include "scan/host_walk.h"
#include "scan/module_file.h"
#include "scan/pe_headers.h"
#include "scan/progress_bar.h"
#include "scan/relocations.h"
#include "scan/scan_session.h"
#include "scan/xor_walk.h"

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
  uint8_t* memory;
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

// A short copy may have holes wherever the host could not read; what is compared is the stretch
// from the start up to the first page that does not read whole, read again page by page.
uint32_t ReadablePrefix(uint8_t* buffer, uint32_t start, uint32_t delivered) {
  constexpr uint32_t kPage = 0x1000;
  uint32_t pos = 0;
  while (pos < delivered) {
    const uint32_t address = start + pos;
    const uint32_t want = std::min(kPage - address % kPage, delivered - pos);
    if (CallReadMemory(buffer + pos, address, want, host_abi::kReadSkipBreakpoints) != want) break;
    pos += want;
  }
  return pos;
}

// The module's name as its lines show it: the file name of the path read.
const char* FileName(const char* path) {
  const unsigned char* slash = _mbsrchr(reinterpret_cast<const unsigned char*>(path), '\\');
  return slash ? reinterpret_cast<const char*>(slash + 1) : path;
}

// The Hook lines of what the walk found, and the counts of the scan.
void Explain(CompareRun& run, const PeHeaders& headers, const ScanPlan& plan, ByteView file, ByteView memory,
             const HookWalkResult& walk, WalkHost& host) {
  SearchedModule module;
  module.name = FileName(run.path);
  module.base = run.base;
  // Only a module with changes needs its names.
  const ModuleExports* exports = walk.placeCount > 0 ? &run.session->ExportsOf(run.base, file, headers) : nullptr;
  if (exports != nullptr) {
    module.exports = &exports->table;
    module.section = exports->SectionOf(plan.memoryStart - run.base);
  }
  HookReport report(module, run.session->Memory(), *run.session);
  report.Explain(plan, file, memory, walk.places, walk.placeCount, host);
  HookSearchCounts& counts = run.session->counts;
  counts.withChanges += report.changed ? 1 : 0;
  counts.hooks += report.hooks;
  counts.outside += report.outside;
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

  if (plan.systemDll)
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

  run.memory = static_cast<uint8_t*>(std::calloc(plan.length ? plan.length : 1, 1));
  if (run.memory == nullptr) return OutcomeOf(CompareStatus::NoMemory);
  const uint32_t delivered =
      CallReadMemory(run.memory, plan.memoryStart, plan.length, host_abi::kReadSkipBreakpoints);
  // Only what the host really delivered is compared; the rest is said to be missing, never clean.
  ScanPlan compared = plan;
  if (delivered < plan.length) {
    compared.length = ReadablePrefix(run.memory, plan.memoryStart, delivered);
    if (compared.fileLength > compared.length) compared.fileLength = compared.length;
  }
  const ByteView memory{run.memory, compared.length};

  CompareOutcome outcome = OutcomeOf(CompareStatus::Compared);
  if (run.mode & SCAN_XOR) {
    HostWalk sweep(compared.memoryStart + compared.length);
    if (!RunXorWalk(compared, memory, sweep)) outcome.status = CompareStatus::Cancelled;
  }
  if (run.mode & SCAN_HOOK) {
    HostWalk search;
    const HookWalkResult walk = RunHookWalk(compared, file, memory, search);
    if (!walk.cancelled) Explain(run, headers, compared, file, memory, walk, search);
    outcome = HookSearchOutcome(walk);
  }
  if (delivered < plan.length && outcome.status == CompareStatus::Compared) {
    outcome.status = CompareStatus::MemoryShort;
    outcome.delivered = delivered;
    outcome.wanted = plan.length;
    outcome.compared = compared.length;
  }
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
  run.memory = nullptr;
  GuardFault fault;
  if (!RunGuarded(RunInside, &run, &fault)) {
    run.outcome = OutcomeOf(CompareStatus::Fault);
    run.outcome.faultCode = fault.code;
    run.outcome.faultAddress = fault.address;
  }
  run.outcome.mode = mode;
  ScanLogLines lines;
  LogCompareOutcome(run.outcome, ModuleLabel{pid, base, run.path}, lines);
  std::free(run.memory);
  if (run.outcome.status == CompareStatus::Compared || run.outcome.status == CompareStatus::MemoryShort)
    ++run.session->counts.modules;
  return run.outcome;
}
