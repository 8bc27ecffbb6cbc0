// Times the plug-in's scans, DoCompare itself and as a user starts them from the dialog, against
// the floor that each scan's design cannot go below, measured in the same run on the same modules:
//   hook search: reading each module file once and copying each compared stretch once;
//   XOR sweep:   copying the first section's stretch once and the host's length alone per instruction.
// and, on a process of 36 modules, the all-modules hook search against its floor and against
// pe-sieve's scans of the same process in this process, with the memory the host keeps after the
// scans and the trips the worker makes to the user-interface thread. Prints the times, their ratio
// and its target. Runs alternate, so a change in the machine's load falls on both alike; each time
// is the median of its runs, each ratio the median of the rounds' ratios.
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>
#include <uxtheme.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/dump_text.h"
#include "core/hooks/hook_report.h"
#include "core/pe/code_sections.h"
#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "core/pe/relocations.h"
#include "core/walks/hook_walk.h"
#include "host/ollydbg/host_calls.h"
#include "host/ollydbg/ollydbg_debugger.h"
#include "host/path_size.h"
#include "log/log_file.h"
#include "scan/compare.h"
#include "scan/debuggee/debuggee_regions.h"
#include "scan/debuggee/module_file.h"
#include "scan/debuggee/module_list.h"
#include "scan/debuggee/module_views.h"
#include "scan/debuggee/stretch_copy.h"
#include "scan/finding_log.h"
#include "scan/memory_walk.h"
#include "scan/session/scan_session.h"
#include "scan/walk_host_adapter.h"
#include "tests/bench/hook_floor.h"
#include "tests/bench/rounds.h"
#include "tests/standin/services/process_memory.h"
#include "tests/standin/services/standin_host.h"
#include "tests/standin/user/scripted_user.h"
#include "ui/resource_ids.h"

#ifdef PESIEVE_DLL
#include "tests/bench/pe_sieve.h"
#endif

namespace {

using namespace bench;

constexpr int kSweepRuns = 3;             // a sweep of every module takes long under Wine
constexpr DWORD kScanTimeoutMs = 1800000; // five sweeps of every module keep the dialog open long

double TimeIt(const std::function<void()>& work, int count = kRuns) {
  std::vector<double> runs;
  for (int i = 0; i < count; ++i) {
    LONGLONG start = Now();
    work();
    runs.push_back(Seconds(Now() - start));
  }
  return Median(runs);
}

void WalkModuleSnapshot(uint32_t pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
  }
  CloseHandle(snapshot);
}

// The floor of a search of the first section alone: the module's file read once, the section's
// stretch copied once.
void FirstSectionFloor(const Module& module) {
  ReadWholeFile(module.path);
  CopyStretch(module.plan);
}

void XorFloor(const Module& module) {
  std::vector<uint8_t> memory(module.plan.length + 16); // zeros behind, for the last instructions
  HostReadMemory(memory.data(), module.plan.memoryStart, module.plan.length, host_abi::kReadSkipBreakpoints);
  host_abi::DisasmRecord record;
  for (uint32_t pos = 0; pos < module.plan.length;) {
    const uint32_t length =
        HostDisasm(&memory[pos], 16, module.plan.memoryStart + pos, nullptr, &record, host_abi::kDisasmLength, 0);
    pos += length ? length : 1;
  }
}

constexpr int kTrips = 200;

// Runs work on a thread of its own while this one carries out the host calls it sends, as the
// dialog's thread does for a scan worker.
DWORD WINAPI RunWork(LPVOID work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

void OnAWorker(const std::function<void()>& work) {
  HANDLE worker = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
  while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) ServeHostCalls();
  CloseHandle(worker);
}

// One trip of a worker's host call to the user-interface thread and back, which pumps meanwhile.
double TimeTripToUiThread() {
  StartHostCalls();
  LONGLONG start = Now();
  OnAWorker([] {
    for (int i = 0; i < kTrips; ++i) RunOnUiThread([](void*) {}, nullptr);
  });
  double seconds = Seconds(Now() - start) / kTrips;
  StopHostCalls();
  return seconds;
}

DWORD WINAPI NoteStart(LPVOID started) {
  *static_cast<LONGLONG*>(started) = Now();
  return 0;
}

// From CreateThread to the new thread's first instruction: each all-modules scan starts a worker.
double TimeThreadStart() {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    LONGLONG started = 0;
    LONGLONG start = Now();
    HANDLE thread = CreateThread(nullptr, 0, NoteStart, &started, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    runs.push_back(Seconds(started - start));
  }
  return Median(runs);
}

// Runs plugin() and then floor() count times; plugin() returns the seconds it took.
Timing SideBySide(const std::function<double()>& plugin, const std::function<void()>& floor, int count) {
  const std::vector<std::vector<double>> times = Rounds({plugin, [&] { return Timed(floor); }}, count);
  return Compared(times[0], times[1]);
}

// DoCompare as compiled into this program, on this (the user-interface) thread, logging to a log of
// its own, on each module in turn, over the module list that a press takes before (one snapshot,
// timed with the press): in a session of its own each time, the export tables of the modules they
// import read anew, or, warm, in one session that has compared them before, as an all-modules
// search has read most modules' export tables by the time it comes to them.
Timing TimeDoCompare(standin::Host& host, const std::vector<const Module*>& modules, const std::function<void()>& floor,
                     int count = kRuns, bool warm = false) {
  StartHostCalls();
  g_log.Open(2, "DoCompare");
  const uint32_t pid = host.Debuggee().processId;
  ModuleList listed;
  listed.Take(pid);
  ScanSession warmed(pid, &listed);
  if (warm)
    for (const Module* module : modules) DoCompare(pid, module->base, ScanMode::Hook, &warmed);
  Timing timing = SideBySide(
      [&] {
        LONGLONG start = Now();
        ScanSession own(pid, &listed);
        for (const Module* module : modules) DoCompare(pid, module->base, ScanMode::Hook, warm ? &warmed : &own);
        return Seconds(Now() - start);
      },
      floor, count);
  g_log.Close();
  StopHostCalls();
  return timing;
}

// One scan from the dialog: the seconds from the button press to the plug-in's final box. Returns
// once the box has been answered.
double PressAndWait(standin::Host& host, standin::ScriptedUser& user, int button) {
  size_t boxes = host.Boxes().size();
  user.WaitFor([&] { return user.IsEnabled(button); }, "the scan button", kScanTimeoutMs);
  LONGLONG pressed = Now();
  user.Press(button);
  user.WaitFor([&] { return host.Boxes().size() > boxes && host.Boxes().back().returnedAt != 0; }, "the final box",
               kScanTimeoutMs);
  return Seconds(host.Boxes().back().calledAt - pressed);
}

// One scan from the dialog, timed from the button press to the plug-in's final box.
Timing TimeScan(standin::Host& host, const std::string& text, bool allModules, int button,
                const std::function<void()>& floor, int count = kRuns) {
  Timing timing = {};
  standin::RunDialogScript(host, 31, [&](standin::ScriptedUser& user) {
    if (allModules)
      user.TickAllModules();
    else
      user.Type(text);
    timing = SideBySide([&] { return PressAndWait(host, user, button); }, floor, count);
    user.WaitFor([&] { return user.IsEnabled(button); }, "the scan button", kScanTimeoutMs);
    user.PressEscape();
  });
  return timing;
}

// DoCompare's time per megabyte of compared code on the smallest and the largest module, so that a
// cost that grows faster than the work shows; in a session of its own and in a warm one.
void ReportPerMegabyte(standin::Host& host, const std::vector<Module>& modules) {
  auto byLength = [](const Module& a, const Module& b) { return a.CodeLength() < b.CodeLength(); };
  const Module* ends[] = {&*std::min_element(modules.begin(), modules.end(), byLength),
                          &*std::max_element(modules.begin(), modules.end(), byLength)};
  for (bool warm : {false, true}) {
    double perMegabyte[2] = {};
    for (int i = 0; i < 2; ++i) {
      const Module& module = *ends[i];
      Timing timing = TimeDoCompare(
          host, {&module}, [&] { HookFloor(module); }, kRuns, warm);
      double megabytes = module.CodeLength() / 1048576.0;
      perMegabyte[i] = timing.plugin / megabytes;
      std::printf("DoCompare per megabyte compared, %-14s %8u bytes%s: plug-in %7.2f ms/MB   floor %7.2f ms/MB\n",
                  module.name.c_str(), module.CodeLength(), warm ? ", warm" : "", timing.plugin * 1e3 / megabytes,
                  timing.floor * 1e3 / megabytes);
    }
    std::printf("%-62s %5.2f   (target 1.20)\n",
                warm ? "  the same, warm" : "DoCompare per megabyte, the higher of the two / the lower",
                std::max(perMegabyte[0], perMegabyte[1]) / std::min(perMegabyte[0], perMegabyte[1]));
  }
}

void SetWorkFolder(const char* name) {
  std::string folder = std::string(BENCH_WORK_DIR) + "\\" + name;
  CreateDirectoryA(BENCH_WORK_DIR, nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
}

// Starts the debuggee with flags, and loads and starts the plug-in in the host.
void StartWithPlugin(standin::Host& host, const std::string& flags) {
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + flags);
  host.SetCallTimeout(kScanTimeoutMs);
  host.LoadPlugin(PLUGIN_DLL);
  host.InitPlugin(110);
}

// The debuggee's flags that make it the large process: 18 more system DLLs, 36 modules.
constexpr char kLargeProcess[] = " --load-system-dlls";

void BenchSweeps(standin::Host& host, const std::vector<Module>& modules, const Module& largest);
void BenchTables(standin::Host& host, const std::vector<Module>& modules);

void BenchScans(bool sweeps) {
  SetWorkFolder("scans");
  standin::Host host;
  StartWithPlugin(host, "");
  std::vector<Module> modules = PlannedModules(host.Debuggee().processId);
  const Module& largest = *std::max_element(
      modules.begin(), modules.end(), [](const Module& a, const Module& b) { return a.CodeLength() < b.CodeLength(); });
  std::printf("debuggee: %u modules; the largest compared code: %s, %u bytes\n", static_cast<unsigned>(modules.size()),
              largest.name.c_str(), largest.CodeLength());

  // Not in any floor, but every press takes one to count or find its modules.
  double snapshot = TimeIt([&] { WalkModuleSnapshot(host.Debuggee().processId); });
  std::printf("one module snapshot of the debuggee: %.2f ms\n", snapshot * 1e3);

  std::printf("a new thread's start: %.3f ms\n", TimeThreadStart() * 1e3);
  std::printf("one trip of a worker's host call to the user-interface thread: %.3f ms\n", TimeTripToUiThread() * 1e3);

  Report("DoCompare hook search, largest module", TimeDoCompare(host, {&largest}, [&] { HookFloor(largest); }), 1.2);
  Report("  the same in a warm session",
         TimeDoCompare(
             host, {&largest}, [&] { HookFloor(largest); }, kRuns, true),
         1.2);
  ReportPerMegabyte(host, modules);

  Report("hook search, largest module (dialog)",
         TimeScan(host, largest.path, false, IDC_SEARCHHOOK, [&] { HookFloor(largest); }), 1.2);

  // What every scan from the dialog costs besides its comparisons: the press, one module snapshot
  // and the box, here of a name that no module has.
  Report("press to box, no module found (dialog)",
         TimeScan(
             host, "no such module", false, IDC_SEARCHHOOK, [&] { WalkModuleSnapshot(host.Debuggee().processId); },
             kAllModulesRuns),
         1.0);
  std::vector<const Module*> every;
  for (const Module& module : modules) every.push_back(&module);
  Report("DoCompare hook search, all modules in turn",
         TimeDoCompare(
             host, every, [&] { HookFloor(modules); }, kAllModulesRuns),
         1.3);
  Report("hook search, all modules (worker), button to box",
         TimeScan(
             host, "", true, IDC_SEARCHHOOK, [&] { HookFloor(modules); }, kAllModulesRuns),
         1.3);

  BenchTables(host, modules);
  if (sweeps) BenchSweeps(host, modules, largest);
  host.ClosePlugin();
}

// What the sweep may take for a megabyte of code: 0.3 s from the click to the box for zlib1.dll's
// 98,020 bytes in the debugger.
constexpr double kSweepTargetMsPerMegabyte = 300.0 * 1048576.0 / 98020.0;

void BenchSweeps(standin::Host& host, const std::vector<Module>& modules, const Module& largest) {
  const Timing largestSweep = TimeScan(
      host, largest.path, false, IDC_XOR, [&] { XorFloor(largest); }, kSweepRuns);
  Report("XOR sweep, largest module (dialog)", largestSweep, 1.2);
  const double megabytes = largest.plan.length / 1048576.0;
  std::printf("%-62s plug-in %9.2f ms/MB floor %9.2f ms/MB   (target %.0f ms/MB)\n",
              "  the same per megabyte of code", largestSweep.plugin * 1e3 / megabytes,
              largestSweep.floor * 1e3 / megabytes, kSweepTargetMsPerMegabyte);

  Report("XOR sweep, all modules (worker)",
         TimeScan(
             host, "", true, IDC_XOR,
             [&] {
               for (const Module& module : modules) XorFloor(module);
             },
             kSweepRuns),
         2.0);
}

// The hook search of a module's first section as the plug-in makes it, its pieces called here:
// without the explanation, or with the Hook lines of what it found; no further section, import
// slot or export entry is looked at.
void SearchFirstSection(ScanSession& session, uint32_t pid, uint32_t base, bool explain) {
  HostModule record;
  const char* path = record.path;
  ModuleFile file;
  PeHeaders headers;
  ScanPlan plan;
  CompareOutcome unread;
  if (!CallFindModule(base, &record) || !ReadModuleFile(path, &file, &unread) ||
      ReadPeHeaders(file.View(), &headers) != PeStatus::Ok ||
      PlanStretch(headers, base, file.size, &plan) != PlanStatus::Ok)
    return;
  g_log.Print("[pid: %d] [0x%X] %s", pid, base, path);
  if (SkipAsPacked(headers, std::strstr(path, "ntdll.dll") != nullptr)) return;
  if (base != headers.imageBase) ApplyRelocations(file.data, file.size, headers, base - headers.imageBase);
  StretchCopy copy;
  if (!CopyStretch(plan, &copy)) return;
  WalkHostAdapter search;
  FindingLog findings(ModuleLabel{pid, base, path});
  const HookWalkResult walk = RunHookWalk(copy.compared, file.View(), copy.View(), search, findings);
  if (explain) {
    SearchedModule module;
    module.name = std::strrchr(path, '\\') + 1;
    module.base = base;
    module.exports = &session.Exports().Of(base, file.View(), headers).table;
    FindSectionSpan(file.View(), headers, plan.memoryStart - base, &module.section);
    HookReport report(module, session.Memory(), session);
    report.Explain(copy.compared, file.View(), copy.View(), walk, search, findings);
    report.WriteZeroPlaces(findings);
  }
  findings.Write(HookSearchOutcome(walk));
}

// On this thread, logging to a log of its own: plug-in() and floor() alternately.
Timing TimeOnThisThread(const char* log, const std::function<void()>& plugin, const std::function<void()>& floor,
                        int count = kRuns) {
  StartHostCalls();
  g_log.Open(2, log);
  Timing timing = SideBySide(
      [&] {
        LONGLONG start = Now();
        plugin();
        return Seconds(Now() - start);
      },
      floor, count);
  g_log.Close();
  StopHostCalls();
  return timing;
}

// What the further sections, the import slots and the export entries cost: the hook search of
// every module with them, against the same search of the first sections alone.
void BenchTables(standin::Host& host, const std::vector<Module>& modules) {
  const uint32_t pid = host.Debuggee().processId;
  Report("hook search, every module in turn, first sections alone",
         TimeOnThisThread(
             "FirstSections",
             [&] {
               ScanSession session(pid);
               for (const Module& module : modules) SearchFirstSection(session, pid, module.base, false);
             },
             [&] {
               for (const Module& module : modules) FirstSectionFloor(module);
             },
             kAllModulesRuns),
         1.3);
  Report("hook search, every module in turn: all checks / first sections",
         TimeOnThisThread(
             "Tables",
             [&] {
               ScanSession session(pid);
               for (const Module& module : modules) DoCompare(pid, module.base, ScanMode::Hook, &session);
             },
             [&] {
               ScanSession session(pid);
               for (const Module& module : modules) SearchFirstSection(session, pid, module.base, false);
             },
             kAllModulesRuns),
         1.5);
  // What a worker pays for its host calls' trips, without the dialog.
  Report("hook search of every module: on a worker / on this thread",
         TimeOnThisThread(
             "Worker",
             [&] {
               OnAWorker([&] {
                 ScanSession session(pid);
                 for (const Module& module : modules) DoCompare(pid, module.base, ScanMode::Hook, &session);
               });
             },
             [&] {
               ScanSession session(pid);
               for (const Module& module : modules) DoCompare(pid, module.base, ScanMode::Hook, &session);
             },
             kAllModulesRuns),
         1.1);
}

void BenchRelocated() {
  SetWorkFolder("relocated");
  standin::Host host;
  StartWithPlugin(host, " --elsewhere");
  std::vector<Module> modules = PlannedModules(host.Debuggee().processId);
  auto zlib = std::find_if(modules.begin(), modules.end(), [](const Module& m) { return m.name == "zlib1.dll"; });
  if (zlib == modules.end()) {
    std::printf("relocated module: zlib1.dll not found\n");
    return;
  }
  std::printf("relocated module: %s at %08X, %u bytes compared\n", zlib->name.c_str(), static_cast<unsigned>(zlib->base),
              zlib->plan.length);
  // The first section alone: what relocating adds, apart from the checks of the import slots.
  const uint32_t pid = host.Debuggee().processId;
  Report("first section search, relocated module",
         TimeOnThisThread(
             "Relocated",
             [&] {
               ScanSession session(pid);
               SearchFirstSection(session, pid, zlib->base, false);
             },
             [&] { FirstSectionFloor(*zlib); }),
         1.5);
  host.ClosePlugin();
}

// What explaining costs on a module with a few dozen changes: its first section's search with
// the Hook lines against the same search without them.
void BenchExplained() {
  SetWorkFolder("explained");
  std::string flags;
  for (const char* function : {"adler32_z", "crc32_z", "deflate", "inflate", "compress2", "uncompress2",
                               "deflateInit2_", "inflateInit2_", "gzread", "gzwrite"})
    for (int offset : {9, 25, 41}) flags += std::string(" --poke ") + function + "+" + std::to_string(offset);
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + flags);
  std::vector<Module> modules = PlannedModules(host.Debuggee().processId);
  auto zlib = std::find_if(modules.begin(), modules.end(), [](const Module& m) { return m.name == "zlib1.dll"; });
  if (zlib == modules.end()) return;
  const uint32_t pid = host.Debuggee().processId;
  std::printf("zlib1.dll with %u changed bytes\n", static_cast<unsigned>(host.Debuggee().patches.size()));
  Report("hook search of zlib1.dll: with Hook lines / without",
         TimeOnThisThread(
             "Explained",
             [&] {
               ScanSession session(pid);
               SearchFirstSection(session, pid, zlib->base, true);
             },
             [&] {
               ScanSession session(pid);
               SearchFirstSection(session, pid, zlib->base, false);
             }),
         1.2);
  // Of that, what writing the Hook lines costs: the log, the report and the log window, a line each.
  const size_t hooks = host.Debuggee().patches.size();
  const Timing writing = TimeOnThisThread(
      "Lines",
      [&] {
        FindingLog findings(ModuleLabel{pid, zlib->base, ""});
        HookFinding finding;
        finding.address = zlib->base + 0x1000;
        finding.function = "zlib1.dll!adler32_z+0x9";
        finding.changed = 1;
        finding.kind = "patch";
        for (size_t i = 0; i < hooks; ++i) findings.Write(finding);
      },
      [] {});
  std::printf("writing %u Hook lines (log, report, log window): %.2f ms\n", static_cast<unsigned>(hooks),
              writing.plugin * 1e3);
}

// Runs body(pid, modules) on the large process (the debuggee with 18 more system DLLs, 36
// modules), with the plug-in loaded in this host and the host calls and the log started, so the
// plug-in's units can be timed here.
void OnTheLargeProcess(const char* name, const std::function<void(uint32_t, const std::vector<Module>&)>& body) {
  SetWorkFolder(name);
  standin::Host host;
  StartWithPlugin(host, kLargeProcess);
  const uint32_t pid = host.Debuggee().processId;
  StartHostCalls();
  g_log.Open(2, name);
  body(pid, PlannedModules(pid));
  g_log.Close();
  StopHostCalls();
  host.ClosePlugin();
}

// What the walk of the memory after an all-modules search costs on a large process (the debuggee
// with 18 more system DLLs, 36 modules): the walk alone, its session's module list taken before, against the
// hook search of every module in turn with every check.
void BenchMemoryWalk() {
  OnTheLargeProcess("memory", [](uint32_t pid, const std::vector<Module>& modules) {
    uint32_t places = 0;
    const Timing timing = SideBySide(
        [&] {
          ScanSession session(pid);
          session.Modules();
          const LONGLONG start = Now();
          WalkDebuggeeMemory(pid, session);
          places = session.counts.memory;
          return Seconds(Now() - start);
        },
        [&] {
          ScanSession session(pid);
          for (const Module& module : modules) DoCompare(pid, module.base, ScanMode::Hook, &session);
        },
        kAllModulesRuns);
    std::printf("memory walk of the debuggee with system DLLs: %u modules, %u places outside every module\n",
                static_cast<unsigned>(modules.size()), places);
    Report("memory walk / hook search of every module", timing, 0.1);
  });
}

// What the identity checks add to the search of every module: for each listed module, the kernel's
// view of its mapping and the one read of its headers in memory (the record is asked as before;
// the checks themselves are a few comparisons).
void BenchIdentity() {
  OnTheLargeProcess("identity", [](uint32_t pid, const std::vector<Module>& modules) {
    // The list is the session's, taken for the search anyway.
    std::vector<std::pair<uint32_t, uint32_t>> listed;
    for (ModuleSnapshot snapshot(pid); snapshot.Next();) listed.emplace_back(snapshot.Base(), snapshot.Size());
    const Timing timing = SideBySide(
        [&] {
          const LONGLONG start = Now();
          for (const auto& [base, size] : listed) {
            const ModuleViews views = TakeModuleViews(base, size, nullptr, DebuggeeProcess());
            uint8_t headers[kLoadedHeaderBytes];
            ReadLoadedHeaders(views, headers);
          }
          return Seconds(Now() - start);
        },
        [&] {
          ScanSession session(pid);
          for (const Module& module : modules) DoCompare(pid, module.base, ScanMode::Hook, &session);
        },
        kAllModulesRuns);
    std::printf("identity checks of the debuggee with system DLLs: %u modules\n",
                static_cast<unsigned>(modules.size()));
    Report("identity checks / hook search of every module", timing, 0.05);
  });
}

// A message-only window of the user-interface thread that runs what the scripted user's thread
// sends it, while that thread is inside the dialog's loop: so the floor runs where the plug-in's
// host calls run, calling the host directly.
class UiThreadRunner {
public:
  UiThreadRunner() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  }
  ~UiThreadRunner() {
    DestroyWindow(window_);
    UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
  }
  UiThreadRunner(const UiThreadRunner&) = delete;
  UiThreadRunner& operator=(const UiThreadRunner&) = delete;

  // Any thread: work() on the user-interface thread; the seconds it took there.
  double Run(const std::function<void()>& work) const {
    double seconds = 0;
    const std::function<void()> timed = [&] { seconds = Timed(work); };
    SendMessageA(window_, kRun, 0, reinterpret_cast<LPARAM>(&timed));
    return seconds;
  }

private:
  static constexpr UINT kRun = WM_APP;
  static constexpr char kClassName[] = "DriftwardenBenchRunner";
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRun) return DefWindowProcA(window, message, wParam, lParam);
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }

  HWND window_;
};

// What other threads send the user-interface thread while it is installed, as its message hook
// sees it there: the trips of the workers' host calls (the plug-in's call window,
// host/ollydbg/host_calls.cpp) and the status lines set on the dialog's status control. One at a time.
class TripCounter {
public:
  TripCounter(DWORD uiThread, HWND status) {
    status_ = status;
    hostCalls_ = 0;
    statusLines_ = 0;
    hook_ = SetWindowsHookExA(WH_CALLWNDPROC, Seen, nullptr, uiThread);
  }
  ~TripCounter() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  TripCounter(const TripCounter&) = delete;
  TripCounter& operator=(const TripCounter&) = delete;

  bool Hooked() const { return hook_ != nullptr; }
  uint32_t HostCalls() const { return hostCalls_; }
  uint32_t StatusLines() const { return statusLines_; }

private:
  static constexpr UINT kHostCall = WM_APP + 1;
  static LRESULT CALLBACK Seen(int code, WPARAM sentByThisThread, LPARAM message) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(message);
    if (code == HC_ACTION && sentByThisThread == 0) {
      char className[32] = {};
      if (sent->message == kHostCall && GetClassNameA(sent->hwnd, className, sizeof className) &&
          std::strcmp(className, "DriftwardenHostCalls") == 0)
        ++hostCalls_;
      if (sent->message == WM_SETTEXT && sent->hwnd == status_) ++statusLines_;
    }
    return CallNextHookEx(nullptr, code, sentByThisThread, message);
  }

  static inline std::atomic<uint32_t> hostCalls_{0};
  static inline std::atomic<uint32_t> statusLines_{0};
  static inline HWND status_ = nullptr;
  HHOOK hook_;
};

// What the host process holds: its private bytes, and the bytes in live blocks of the C runtime's
// heap, which a leak of the plug-in's raises; freed blocks the heap keeps committed (which vary
// with the order of the allocations) are in the first alone.
struct Held {
  size_t privateBytes;
  size_t heapBytes;
};

Held HeldNow() { return {standin::PrivateBytes(), standin::HeapBytesInUse()}; }

// Kibibytes from before to after, signed.
double KiB(size_t after, size_t before) { return (static_cast<double>(after) - static_cast<double>(before)) / 1024; }

// What more after holds than before: a line of the private bytes, with its target if any, and the
// live heap blocks beside it.
void ReportHeld(const std::string& what, Held after, Held before, const char* target) {
  std::printf("%-62s %8.0f KiB   %-24s live in the heap %6.0f KiB\n", what.c_str(),
              KiB(after.privateBytes, before.privateBytes), target, KiB(after.heapBytes, before.heapBytes));
}

// A control like the dialog's, the seconds its repaints take on average, each after its text or
// position changed, as a scan changes them once a module. On the dialog's thread.
double RepaintTime(HWND dialog, const char* className, bool themed, const std::function<void(HWND, int)>& change) {
  HWND control = GetDlgItem(dialog, IDC_PROGRESS);
  RECT rect;
  GetClientRect(control, &rect);
  control = CreateWindowExA(0, className, "", WS_CHILD | WS_VISIBLE, 0, 0, rect.right, rect.bottom, dialog, nullptr,
                            nullptr, nullptr);
  if (!themed) SetWindowTheme(control, L" ", L" ");
  SendMessageA(control, PBM_SETRANGE32, 0, 36);
  constexpr int kRepaints = 36;
  const double seconds = Timed([&] {
    for (int k = 1; k <= kRepaints; ++k) {
      change(control, k);
      RedrawWindow(control, nullptr, nullptr, RDW_UPDATENOW);
    }
  });
  DestroyWindow(control);
  return seconds / kRepaints;
}

// What the dialog's screen costs an all-modules scan, which no floor holds: for each module the
// status line and the bar's position, repainted by the user-interface thread, whose host calls
// the worker then waits for. Under Wine's theme the bar's repaint takes several times its
// unthemed one, which the debugger (it has no manifest) gets on Windows and the dialog's bar
// gets everywhere.
void ReportScreenCost(const UiThreadRunner& onUi, HWND dialog, uint32_t modules, double floor) {
  auto position = [](HWND bar, int k) { SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(k), 0); };
  auto text = [](HWND status, int k) {
    SetWindowTextA(status, k % 2 ? "[1/36] c:\\windows\\system32\\a.dll" : "[2/36] b.dll");
  };
  double bar = 0;
  double plainBar = 0;
  double status = 0;
  onUi.Run([&] {
    bar = RepaintTime(dialog, PROGRESS_CLASSA, true, position);
    plainBar = RepaintTime(dialog, PROGRESS_CLASSA, false, position);
    status = RepaintTime(dialog, "STATIC", true, text);
  });
  std::printf("%-62s %6.2f ms (%.2f ms unthemed), the status line %.2f ms\n",
              "a module's bar position repainted under Wine's theme", bar * 1e3, plainBar * 1e3, status * 1e3);
  std::printf("%-62s %6.1f ms, %.2f of the floor (%.2f themed)\n", "  for every module of the search, the bar unthemed",
              modules * (plainBar + status) * 1e3, modules * (plainBar + status) / floor,
              modules * (bar + status) / floor);
}

// The all-modules hook search of the large process as the user starts it from the dialog (the
// worker, every check): the memory the host keeps after it, the trips its worker makes to the
// user-interface thread, and its time against the floor and against pe-sieve's scans of the same
// process, round after round.
void BenchManyModules() {
  constexpr int kLaterScans = 18;
  SetWorkFolder("many");
  standin::Host host;
  StartWithPlugin(host, kLargeProcess);
  const uint32_t pid = host.Debuggee().processId;
  const std::vector<Module> modules = PlannedModules(pid);
  uint32_t code = 0;
  for (const Module& module : modules) code += module.CodeLength();
  ModuleList listed;
  listed.Take(pid);
  std::printf("large process: %u modules, %u of them planned, %u bytes of code compared\n", listed.Count(),
              static_cast<unsigned>(modules.size()), code);
#ifdef PESIEVE_DLL
  PeSieve peSieve(PESIEVE_DLL);
  if (!peSieve.Loaded()) std::printf("pe-sieve: %s does not load\n", PESIEVE_DLL);
#else
  std::printf("pe-sieve: not built in (no pe-sieve.dll beside the project)\n");
#endif
  const UiThreadRunner onUi;
  standin::RunDialogScript(host, 31, [&](standin::ScriptedUser& user) {
    // What stays once the scan's threads (the worker, the box's) have ended.
    const size_t threads = standin::ThreadCount();
    auto settled = [&] {
      user.WaitFor([&] { return standin::ThreadCount() <= threads; }, "the scan's threads to end");
      return HeldNow();
    };
    auto press = [&] {
      const double seconds = PressAndWait(host, user, IDC_SEARCHHOOK);
      settled();
      return seconds;
    };
    // What the dialog's first box and press keep, which is not the search's: a name no module has.
    const Held beforeBox = settled();
    user.Type("no such module");
    PressAndWait(host, user, IDC_SEARCHHOOK);
    const Held before = settled();
    user.TickAllModules();
    press();
    const Held afterFirst = settled();
    press();
    const Held afterSecond = settled();
    const size_t callsBefore = host.ServiceCalls().size();
    for (int i = 0; i < kLaterScans; ++i) press();
    const Held afterLater = settled();
    const size_t callsAfter = host.ServiceCalls().size();
    ReportHeld("private bytes the host keeps after a press, no module found", before, beforeBox, "");
    ReportHeld("  then after the first all-modules search", afterFirst, before, "(target <= 1536 KiB)");
    ReportHeld("  after " + std::to_string(kLaterScans) + " searches more, beyond those after the second", afterLater,
               afterSecond, "(target 0)");
    // The stand-in records every host call in the heap as well.
    std::printf("%-62s %8.0f KiB\n", "  of those live blocks, the stand-in's records of host calls",
                KiB((callsAfter - callsBefore) * sizeof(standin::ServiceCall), 0));

    {
      TripCounter trips(host.UiThreadId(), user.Control(IDC_STATUS));
      press();
      if (trips.Hooked())
        std::printf("%-62s %6.1f host calls, %.1f status lines (%u and %u in all)\n",
                    "trips to the user-interface thread per module", trips.HostCalls() / double(listed.Count()),
                    trips.StatusLines() / double(listed.Count()), trips.HostCalls(), trips.StatusLines());
      else
        std::printf("trips to the user-interface thread: not counted, no message hook\n");
    }

    std::vector<std::function<double()>> entrants = {press, [&] { return onUi.Run([&] { HookFloor(modules); }); }};
#ifdef PESIEVE_DLL
    if (peSieve.Loaded()) {
      const Held beforeScan = settled();
      const PEsieve_report first = peSieve.Scan(pid, false);
      ReportHeld("private bytes pe-sieve keeps after its first scan", settled(), beforeScan, "");
      PrintPeSieveReport("its default scan", first);
      PrintPeSieveReport("with its import-table scan", peSieve.Scan(pid, true));
      entrants.push_back([&] { return Timed([&] { peSieve.Scan(pid, false); }); });
      entrants.push_back([&] { return Timed([&] { peSieve.Scan(pid, true); }); });
    }
#endif
    const std::vector<std::vector<double>> times = Rounds(entrants, kAllModulesRuns);
    const Timing floor = Compared(times[0], times[1]);
    Report("hook search, all modules of the large process (worker)", floor, 1.3);
    if (times.size() == 4) {
      Report("  the same against pe-sieve's default scan", Compared(times[0], times[2]), 0.5, "pe-sieve");
      Report("  the same against pe-sieve with its import-table scan", Compared(times[0], times[3]), 0.3, "pe-sieve");
    }
    ReportScreenCost(onUi, user.Dialog(), listed.Count(), floor.floor);
    ReportFloorHalves([&](const std::function<void()>& work) { return onUi.Run(work); }, modules, floor.floor);
    // Read once a scan for the import checks, mostly before their own modules are compared, whose
    // comparisons then read their files whole.
    const double exports = Median(Rounds({[&] {
                                           return onUi.Run([&] {
                                             ScanSession session(pid, &listed);
                                             for (uint32_t i = 0; i < listed.Count(); ++i) session.Get(i);
                                           });
                                         }},
                                         kRuns)[0]);
    std::printf("%-62s %6.1f ms, %.2f of the floor\n", "the export tables of every module, from their directories",
                exports * 1e3, exports / floor.floor);
    user.PressEscape();
  });
  host.ClosePlugin();
}

} // namespace

// As the host reads the debuggee for the plug-in: the bytes under its breakpoints restored.
void bench::FloorRead(void* out, uint64_t address, uint32_t size) {
  HostReadMemory(out, static_cast<uint32_t>(address), size, host_abi::kReadSkipBreakpoints);
}

// --no-sweeps leaves out the XOR sweeps, which take minutes under Wine.
int main(int argc, char** argv) {
  const bool sweeps = !(argc > 1 && std::string(argv[1]) == "--no-sweeps");
  OllyDbgDebugger debugger; // the plug-in's units compiled in here ask the host through it
  UseDebugger(&debugger);
  try {
    BenchManyModules(); // first, so that the memory the first search keeps is its own
    BenchScans(sweeps);
    BenchRelocated();
    BenchExplained();
    BenchIdentity();
    BenchMemoryWalk();
  } catch (const std::exception& failure) {
    std::printf("benchmark failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
