#include "scan/compare.h"

#include <windows.h>

#include <mbstring.h>

#include <cstring>

#include "core/base/line_text.h"
#include "core/memory/summary_counter.h"
#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "core/pe/relocations.h"
#include "core/walks/xor_walk.h"
#include "host/debugger.h"
#include "host/fault_guard.h"
#include "host/path_size.h"
#include "scan/debuggee/module_file.h"
#include "scan/debuggee/module_views.h"
#include "scan/debuggee/stretch_copy.h"
#include "scan/finding_log.h"
#include "scan/held_findings.h"
#include "scan/module_search.h"
#include "scan/scan_screen.h"
#include "scan/session/scan_session.h"
#include "scan/walk_host_adapter.h"

namespace {

// What one comparison holds; DoCompare releases the buffers whichever way the comparison ends.
struct CompareRun {
  uint32_t pid;
  uint64_t base;
  ScanMode mode;
  ScanSession* session;
  ScanScreen* screen;
  const ComparisonStart* start;
  char path[kPathSize];
  char reason[256];      // an Untrusted outcome's
  DebuggerModule record; // the host's, when listedByHost
  bool listedByHost = false;
  uint32_t listedSize = 0; // as the scan's list gives it
  ModuleFile file;
  PeHeaders headers;          // the file's
  ModuleViews views;          // what the debugger and the kernel say of the module
  ScanPlan plan;              // the first section's stretch
  bool packed = false;        // the hook search passes over the module's code
  uint32_t headerChanges = 0; // Header lines written
  bool fileNotImage = false;  // a header field no loader changes differs: nothing is restored
  ComparisonBuffers buffers;
  HeldFindings* held = nullptr; // once the copy is taken: buffers.held
  ScanSession::Added added;     // what the session held before the copy
  CompareOutcome outcome;
};

bool PathContains(const char* path, const char* part) {
  return _mbsstr(reinterpret_cast<const unsigned char*>(path), reinterpret_cast<const unsigned char*>(part)) != nullptr;
}

// The host reports system processes under paths that are not theirs to read; their files are in
// the system directory. False when that path does not fit.
bool ApplySystemProcessPath(CompareRun& run) {
  static const char* const kNames[] = {"smss.exe", "csrss.exe", "winlogon.exe"};
  for (const char* name : kNames) {
    char part[32];
    FormatCut(part, sizeof part, "system32\\%s", name);
    if (!PathContains(run.path, part)) continue;
    char systemDirectory[kPathSize] = {};
    UINT length = GetSystemDirectoryA(systemDirectory, kPathSize);
    if (length == 0 || length + 1 + std::strlen(name) >= kPathSize) return false;
    FormatCut(run.path, sizeof run.path, "%s\\%s", systemDirectory, name);
    return true;
  }
  return true;
}

// The module is not what the list or its file says: the outcome says which view disagrees. A
// module the debugger has not listed yet can only be checked by the plug-in's own views, and the
// user can make the debugger list it.
CompareOutcome Untrusted(CompareRun& run, const char* reason) {
  if (run.listedByHost)
    FormatCut(run.reason, sizeof run.reason, "%s", reason);
  else
    FormatCut(run.reason, sizeof run.reason,
              "not yet in the debugger's module list and %s: open its Executable modules window and search again",
              reason);
  return OutcomeOf(CompareStatus::Untrusted, run.reason);
}

// One Header line each for what the headers in memory say otherwise than the file's; how many.
uint32_t WriteHeaderFindings(CompareRun& run, const HeaderDifferences& differences) {
  FindingLog findings(ModuleLabel{run.pid, run.base, run.path}, run.held);
  const char* name = ModuleFileName(run.path);
  uint32_t written = 0;
  auto write = [&](HeaderChange change, uint32_t offset, const char* section, uint32_t memory, uint32_t file) {
    findings.Write(HeaderFinding{change, run.base + offset, name, section, memory, file});
    ++written;
  };
  if (differences.imageFields != 0) {
    findings.Write(HeaderFinding{HeaderChange::FileNotImage, run.base, name, "", 0, 0, differences.imageFields});
    ++written;
  }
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

// On the user-interface thread: what the screen shows as the comparison starts, then the host's
// record of the module (none without a process).
void ShowStartAndFindModule(void* context) {
  auto& run = *static_cast<CompareRun*>(context);
  if (run.start != nullptr && run.screen != nullptr) {
    run.screen->ShowStatus(run.start->status);
    if (run.start->barPosition != 0) run.screen->PostProgressPos(run.start->barPosition);
  }
  run.listedByHost = run.pid != 0 && HostDebugger().FindModule(run.base, &run.record);
}

// A line about the module's comparison.
void Note(const CompareRun& run, const NoteFinding& note) {
  FindingLog(ModuleLabel{run.pid, run.base, run.path}, run.held).Write(note);
}

// Each step below gives false when the comparison ends there, its outcome in run.outcome.
bool End(CompareRun& run, const CompareOutcome& outcome) {
  run.outcome = outcome;
  return false;
}

// The module's path, from the host's record or else the scan's list, in one trip that also shows
// the comparison's start.
bool FindModule(CompareRun& run) {
  HostDebugger().RunOnHostThread(ShowStartAndFindModule, &run);
  if (run.pid == 0) return End(run, OutcomeOf(CompareStatus::NotRun));
  const char* listedPath = "";
  const bool listed = run.session->Catalogue().Listed(run.base, &run.listedSize, &listedPath);
  if (!run.listedByHost && !listed) return End(run, OutcomeOf(CompareStatus::UnknownModule));
  FormatCut(run.path, sizeof run.path, "%s", run.listedByHost ? run.record.path : listedPath);
  _mbslwr(reinterpret_cast<unsigned char*>(run.path));
  // The list the scan walks was taken before this one: the module came or went in between.
  if (!listed) return End(run, OutcomeOf(CompareStatus::Changed));
  if (!ApplySystemProcessPath(run)) return End(run, OutcomeOf(CompareStatus::PathTooLong));
  return true;
}

bool ReadFile(CompareRun& run) {
  CompareOutcome unread;
  if (!ReadModuleFile(run.path, &run.file, &unread)) return End(run, unread);
  const PeStatus status = ReadPeHeaders(run.file.View(), &run.headers);
  if (status != PeStatus::Ok) return End(run, OutcomeOf(CompareStatus::NotPeImage, PeStatusText(status)));
  return true;
}

// Whether the debugger's record, the kernel's mapping and the file agree on the module.
bool CheckIdentity(CompareRun& run) {
  run.views = TakeModuleViews(run.base, run.listedSize, run.listedByHost ? &run.record : nullptr,
                              run.session->Process());
  run.session->Catalogue().KeepMapping(run.views);
  // Listed, yet neither the debugger nor the kernel has it: unloaded since the list was taken.
  if (!run.listedByHost && !run.views.image) return End(run, OutcomeOf(CompareStatus::Changed));
  const IdentityCheck identity = CheckModuleViews(run.views, run.file.View(), run.headers);
  if (identity.status != IdentityStatus::Trusted) return End(run, Untrusted(run, identity.reason));
  return true;
}

// The first section's stretch, and the module's line.
bool PlanComparison(CompareRun& run) {
  const PlanStatus status = PlanStretch(run.headers, run.base, run.file.size, &run.plan);
  if (status != PlanStatus::Ok) return End(run, OutcomeOf(CompareStatus::BadPlan, PlanStatusText(status)));

  // The log's old name for a module whose import address table opens its first section.
  Note(run, NoteFinding{run.plan.iatLeftOut ? ScanNote::OpenedSystemDll : ScanNote::Opened});
  return true;
}

// What the comparison reads of the debuggee, in one trip: the headers in memory, and what the
// hook search or the sweep compares. What the comparison writes from here on is held back until
// the module is known to have stayed mapped while it was read.
void CopyDebuggee(CompareRun& run) {
  run.added = run.session->Mark();
  run.held = &run.buffers.held;
  const bool hook = Includes(run.mode, ScanMode::Hook);
  // No IAT directory reads as packed, but ntdll imports nothing, so it has none: and its code, the
  // system's lowest, is the one hooks are most often laid on. It is always searched.
  run.packed = hook && SkipAsPacked(run.headers, PathContains(run.path, "ntdll.dll"));
  ModuleCopy& copy = run.buffers.copy;
  copy.PlanHeaders(run.views);
  if (!run.packed) copy.PlanStretch(0, run.plan);
  if (hook && !run.packed) PlanSearchCopies(run.file.View(), run.headers, run.base, copy);
  copy.Take();
}

// Whether the module's mapping is still the one its views were taken of: the same image
// allocation at its base, of its extent. Queries of the kernel alone, no trip to the host.
bool StillMapped(const CompareRun& run) {
  const ModuleViews now = TakeModuleViews(run.base, run.listedSize, nullptr, run.session->Process());
  return now.image && now.allocationBase == run.base && now.extent == run.views.extent;
}

// A copy counts only while the module is still mapped after it, and one that came back short
// only while it still reads so: a module unloaded meanwhile, or unloaded and loaded again at its
// base, left nothing of itself in what the copy lacks.
bool CheckStillMapped(CompareRun& run) {
  return ((run.buffers.copy.Whole() || run.buffers.copy.ReadsTheSame()) && StillMapped(run)) ||
         End(run, OutcomeOf(CompareStatus::Changed));
}

// Whether what the comparison read holds for the module: it is still mapped and, unless it is
// clean, its copy still reads the same (the loader fills the view of a module loaded again at its
// base after mapping it, and a copy taken meanwhile holds zeros; a read that failed while the
// module was gone reads now).
bool ReadWhatIsThere(CompareRun& run) {
  return (IsClean(run.outcome) || run.buffers.copy.ReadsTheSame()) && StillMapped(run);
}

// Everything the comparison read of the module came before this: its findings are written when
// what it read holds, else dropped with what they added to the session.
void ReleaseOrDrop(CompareRun& run) {
  if (run.held == nullptr) return;
  const CompareStatus status = run.outcome.status;
  // A fault's line tells where the comparison stopped; the lines before it stay, as they came.
  if (status == CompareStatus::Fault || (status != CompareStatus::Changed && ReadWhatIsThere(run)))
    return run.buffers.held.Release();
  run.buffers.held.Drop();
  run.session->TakeBackTo(run.added);
  run.outcome = OutcomeOf(CompareStatus::Changed);
}

constexpr char kHeadersUnread[] = "its headers in memory cannot be read to check its file";

// The headers in memory tell whether the file is the build that was loaded; what else they say
// otherwise than the file is a finding of the hook search.
bool CheckLoadedHeaders(CompareRun& run) {
  // Headers that did not read whole tell nothing of the file, nor that they were erased: a module
  // being mapped again reads so, and so do headers the debuggee made unreadable.
  if (!run.buffers.copy.HeadersWhole())
    return End(run, Untrusted(run, kHeadersUnread));
  const HeaderDifferences differences = CompareLoadedHeaders(run.buffers.copy.Headers(), run.file.View(), run.headers);
  if (differences.otherBuild) {
    char reason[128];
    FormatCut(reason, sizeof reason,
              "the file is not the loaded image: another build (time stamp 0x%08X in memory, 0x%08X in the file)",
              differences.memoryStamp, run.headers.timeDateStamp);
    return End(run, Untrusted(run, reason));
  }
  if (!run.listedByHost) {
    if (differences.erased) return End(run, Untrusted(run, kHeadersUnread));
    Note(run, NoteFinding{ScanNote::NotYetListed});
  }
  // Malware erases or edits its headers to hide: a finding, not a reason to skip. Its code is still
  // compared, but what the file holds is no proof of what the module held: nothing is restored.
  run.fileNotImage = differences.imageFields != 0;
  if (Includes(run.mode, ScanMode::Hook)) run.headerChanges = WriteHeaderFindings(run, differences);
  return true;
}

// The loader relocated a module placed away from its preferred base; so must the comparison.
void Relocate(CompareRun& run) {
  if (!Includes(run.mode, ScanMode::Hook) || run.base == run.headers.imageBase) return;
  RelocationCount count = ApplyRelocations(run.file.data, run.file.size, run.headers, run.base - run.headers.imageBase);
  if (count.rejected != 0) Note(run, NoteFinding{ScanNote::RelocationsNotApplied, count.rejected});
}

CompareOutcome SearchHooks(CompareRun& run, const StretchCopy& first) {
  CompareOutcome outcome = SearchModule(
      {run.pid, run.base, run.path, run.file.View(), &run.headers, run.headerChanges, !run.fileNotImage}, first,
      *run.session, run.buffers);
  outcome.found = outcome.found || run.headerChanges > 0;
  return outcome;
}

// A piece of the sweep on the host's thread, where its disassembler runs: a worker makes one trip
// for thousands of instructions, and a stop request is still seen after each piece.
struct SweepPiece {
  static constexpr uint32_t kInstructions = 4096;
  XorWalk* walk;
  bool more;
};

void WalkAPiece(void* context) {
  auto* piece = static_cast<SweepPiece*>(context);
  piece->more = piece->walk->WalkOn(SweepPiece::kInstructions);
}

CompareOutcome SweepXor(CompareRun& run, const StretchCopy& first) {
  WalkHostAdapter sweep(first.compared.memoryStart + first.compared.length);
  sweep.ShowProgressOn(run.screen);
  FindingLog findings(ModuleLabel{run.pid, run.base, run.path}, run.held);
  findings.InSection(run.headers.firstSection.name);
  XorWalk walk(first.compared, first.View(), sweep, findings); // its range, posted from this thread
  SweepPiece piece = {&walk, true};
  while (piece.more) HostDebugger().RunOnHostThread(WalkAPiece, &piece);
  if (walk.Stopped()) return OutcomeOf(CompareStatus::Cancelled);
  CompareOutcome outcome = OutcomeOf(first.Short() ? CompareStatus::MemoryShort : CompareStatus::Compared);
  outcome.delivered = first.delivered;
  outcome.wanted = first.wanted;
  outcome.compared = first.compared.length;
  return outcome;
}

CompareOutcome DoCompareInside(CompareRun& run) {
  if (!FindModule(run) || !ReadFile(run) || !CheckIdentity(run) || !PlanComparison(run)) return run.outcome;
  CopyDebuggee(run);
  if (!CheckStillMapped(run) || !CheckLoadedHeaders(run)) return run.outcome;
  if (run.packed) return OutcomeOf(CompareStatus::Packed);
  Relocate(run);
  const StretchCopy* first = run.buffers.copy.Stretch(0, run.plan);
  if (first == nullptr) return OutcomeOf(CompareStatus::NoMemory);
  return Includes(run.mode, ScanMode::Hook) ? SearchHooks(run, *first) : SweepXor(run, *first);
}

void RunInside(void* context) {
  auto* run = static_cast<CompareRun*>(context);
  run->outcome = DoCompareInside(*run);
}

} // namespace

CompareOutcome DoCompare(uint32_t pid, uint64_t base, ScanMode mode, ScanSession* session, ScanScreen* screen,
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
  ReleaseOrDrop(run);
  run.outcome.mode = mode;
  FindingLog log(ModuleLabel{pid, base, run.path});
  SummaryCounter findings(run.session->counts, log);
  findings.Write(run.outcome);
  return run.outcome;
}
