#include "scan/compare.h"

#include <windows.h>
#include <mbstring.h>

#include <cstdio>
#include <cstring>

#include "log/log_file.h"
#include "host/fault_guard.h"
#include "host/debugger.h"
#include "host/path_size.h"
#include "core/pe/compare_plan.h"
#include "scan/finding_log.h"
#include "scan/module_file.h"
#include "scan/module_search.h"
#include "scan/module_views.h"
#include "core/pe/pe_headers.h"
#include "core/pe/relocations.h"
#include "scan/scan_screen.h"
#include "scan/scan_session.h"
#include "scan/stretch_copy.h"
#include "core/memory/summary_counter.h"
#include "scan/walk_host_adapter.h"
#include "core/walks/xor_walk.h"

namespace {

// What one comparison holds; DoCompare releases the buffers whichever way the comparison ends.
struct CompareRun {
  uint32_t pid;
  uint32_t base;
  ScanMode mode;
  ScanSession* session;
  ScanScreen* screen;
  const ComparisonStart* start;
  char path[kPathSize];
  char reason[256]; // an Untrusted outcome's
  ModuleFile file;
  ComparisonBuffers buffers;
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

// The module is not what the list or its file says: the outcome says which view disagrees. A
// module the debugger has not listed yet can only be checked by the plug-in's own views, and the
// user can make the debugger list it.
CompareOutcome Untrusted(CompareRun& run, bool listedByHost, const char* reason) {
  if (listedByHost)
    std::snprintf(run.reason, sizeof run.reason, "%s", reason);
  else
    std::snprintf(run.reason, sizeof run.reason,
                  "not yet in the debugger's module list and %s: open its Executable modules window and search again",
                  reason);
  return OutcomeOf(CompareStatus::Untrusted, run.reason);
}

// One Header line each for what the headers in memory say otherwise than the file's; how many.
uint32_t WriteHeaderFindings(const CompareRun& run, const HeaderDifferences& differences) {
  FindingLog findings(ModuleLabel{run.pid, run.base, run.path});
  const char* name = ModuleFileName(run.path);
  uint32_t written = 0;
  auto write = [&](HeaderChange change, uint32_t offset, const char* section, uint32_t memory, uint32_t file) {
    findings.Write(HeaderFinding{change, run.base + offset, name, section, memory, file});
    ++written;
  };
  if (differences.erased) write(HeaderChange::Erased, 0, "", 0, 0);
  if (differences.entryPoint)
    write(HeaderChange::EntryPoint, differences.entryOffset, "", differences.memoryEntry, differences.fileEntry);
  for (uint32_t i = 0; i < differences.flagCount; ++i) {
    const SectionFlagChange& change = differences.flags[i];
    write(HeaderChange::SectionFlags, change.offset, change.name, change.memory, change.file);
  }
  if (differences.flagsLeftOut > 0) write(HeaderChange::MoreSectionFlags, 0, "", 0, differences.flagsLeftOut);
  return written;
}

struct StartTrip {
  const CompareRun* run;
  DebuggerModule* record;
  bool known; // the host has a record
};

// On the user-interface thread: what the screen shows as the comparison starts, then the host's
// record of the module (none without a process).
void ShowStartAndFindModule(void* context) {
  auto* trip = static_cast<StartTrip*>(context);
  const CompareRun& run = *trip->run;
  if (run.start != nullptr && run.screen != nullptr) {
    run.screen->ShowStatus(run.start->status);
    if (run.start->barPosition != 0) run.screen->PostProgressPos(run.start->barPosition);
  }
  trip->known = run.pid != 0 && HostDebugger().FindModule(run.base, trip->record);
}

CompareOutcome DoCompareInside(CompareRun& run) {
  DebuggerModule record;
  StartTrip trip = {&run, &record, false};
  HostDebugger().RunOnHostThread(ShowStartAndFindModule, &trip);
  if (run.pid == 0) return OutcomeOf(CompareStatus::NotRun);
  const bool listedByHost = trip.known;
  uint32_t listedSize = 0;
  const char* listedPath = "";
  const bool listed = run.session->Catalogue().Listed(run.base, &listedSize, &listedPath);
  if (!listedByHost && !listed) return OutcomeOf(CompareStatus::UnknownModule);
  std::snprintf(run.path, sizeof run.path, "%s", listedByHost ? record.path : listedPath);
  _mbslwr(reinterpret_cast<unsigned char*>(run.path));
  // The list the scan walks was taken before this one: the module came or went in between.
  if (!listed) return OutcomeOf(CompareStatus::Changed);
  if (!ApplySystemProcessPath(run)) return OutcomeOf(CompareStatus::PathTooLong);

  CompareOutcome unread;
  if (!ReadModuleFile(run.path, &run.file, &unread)) return unread;
  const ByteView file = run.file.View();

  PeHeaders headers;
  PeStatus peStatus = ReadPeHeaders(file, &headers);
  if (peStatus != PeStatus::Ok) return OutcomeOf(CompareStatus::NotPeImage, PeStatusText(peStatus));

  const ModuleViews views = TakeModuleViews(run.base, listedSize, listedByHost ? &record : nullptr, run.session->Process());
  run.session->Catalogue().KeepMapping(views);
  // Listed, yet neither the debugger nor the kernel has it: unloaded since the list was taken.
  if (!listedByHost && !views.image) return OutcomeOf(CompareStatus::Changed);
  const IdentityCheck identity = CheckModuleViews(views, file, headers);
  if (identity.status != IdentityStatus::Trusted) return Untrusted(run, listedByHost, identity.reason);

  ScanPlan plan;
  PlanStatus planStatus = PlanStretch(headers, run.base, file.size, &plan);
  if (planStatus != PlanStatus::Ok) return OutcomeOf(CompareStatus::BadPlan, PlanStatusText(planStatus));

  // The log's old name for a module whose import address table opens its first section.
  if (plan.iatLeftOut)
    g_log.Print("[pid: %d] [0x%X] %s, (system dll !)", run.pid, run.base, run.path);
  else
    g_log.Print("[pid: %d] [0x%X] %s", run.pid, run.base, run.path);

  // What the comparison reads of the debuggee, in one trip: the headers in memory, and what the
  // hook search or the sweep compares.
  const bool packed = Includes(run.mode, ScanMode::Hook) && SkipAsPacked(headers, PathContains(run.path, "ntdll.dll"));
  ModuleCopy& copy = run.buffers.copy;
  copy.PlanHeaders(views);
  if (!packed) copy.PlanStretch(0, plan);
  if (Includes(run.mode, ScanMode::Hook) && !packed) PlanSearchCopies(file, headers, run.base, copy);
  copy.Take();

  // The headers in memory tell whether the file is the build that was loaded.
  const HeaderDifferences differences = CompareLoadedHeaders(copy.Headers(), file, headers);
  if (differences.otherBuild) {
    char reason[128];
    std::snprintf(reason, sizeof reason,
                  "the file is not the loaded image: another build (time stamp 0x%08X in memory, 0x%08X in the file)",
                  differences.memoryStamp, headers.timeDateStamp);
    return Untrusted(run, listedByHost, reason);
  }
  if (!listedByHost) {
    if (differences.erased) return Untrusted(run, false, "its headers in memory cannot be read to check its file");
    g_log.Print("[pid: %d] [0x%X] %s, not yet in the debugger's module list, compared from the process's own list",
                run.pid, run.base, run.path);
  }
  // Malware erases or edits its headers to hide: a finding, not a reason to skip.
  const uint32_t headerChanges = Includes(run.mode, ScanMode::Hook) ? WriteHeaderFindings(run, differences) : 0;

  if (packed) return OutcomeOf(CompareStatus::Packed);

  // The loader relocated a module placed away from its preferred base; so must the comparison.
  if (Includes(run.mode, ScanMode::Hook) && run.base != headers.imageBase) {
    RelocationCount count = ApplyRelocations(run.file.data, run.file.size, headers, run.base - headers.imageBase);
    if (count.rejected != 0)
      g_log.Print("[pid: %d] [0x%X] %s, %u relocations not applied (malformed)", run.pid, run.base, run.path,
                  count.rejected);
  }

  const StretchCopy* first = copy.Stretch(0, plan);
  if (first == nullptr) return OutcomeOf(CompareStatus::NoMemory);
  if (Includes(run.mode, ScanMode::Hook)) {
    CompareOutcome outcome = SearchModule({run.pid, run.base, run.path, file, &headers, headerChanges}, *first,
                                          *run.session, run.buffers);
    outcome.found = outcome.found || headerChanges > 0;
    return outcome;
  }

  WalkHostAdapter sweep(first->compared.memoryStart + first->compared.length);
  sweep.ShowProgressOn(run.screen);
  FindingLog findings(ModuleLabel{run.pid, run.base, run.path});
  findings.InSection(headers.firstSection.name);
  if (!RunXorWalk(first->compared, first->View(), sweep, findings)) return OutcomeOf(CompareStatus::Cancelled);
  CompareOutcome outcome = OutcomeOf(first->Short() ? CompareStatus::MemoryShort : CompareStatus::Compared);
  outcome.delivered = first->delivered;
  outcome.wanted = first->wanted;
  outcome.compared = first->compared.length;
  return outcome;
}

void RunInside(void* context) {
  auto* run = static_cast<CompareRun*>(context);
  run->outcome = DoCompareInside(*run);
}

} // namespace

CompareOutcome DoCompare(uint32_t pid, uint32_t base, ScanMode mode, ScanSession* session, ScanScreen* screen,
                         const ComparisonStart* start) {
  ScanSession ownSession(pid);
  CompareRun run;
  run.pid = pid;
  run.base = base;
  run.mode = mode;
  run.session = session != nullptr ? session : &ownSession;
  run.screen = screen;
  run.start = start;
  run.path[0] = '\0';
  GuardFault fault;
  if (!RunGuarded(RunInside, &run, &fault)) {
    run.outcome = OutcomeOf(CompareStatus::Fault);
    run.outcome.faultCode = fault.code;
    run.outcome.faultAddress = fault.address;
  }
  run.outcome.mode = mode;
  FindingLog log(ModuleLabel{pid, base, run.path});
  SummaryCounter findings(run.session->counts, log);
  findings.Write(run.outcome);
  return run.outcome;
}
