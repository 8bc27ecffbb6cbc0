// Times the search of every module of the 64-bit large process (the 64-bit debuggee with the system
// DLLs loaded) as a user of x64dbg runs it, driftwarden.search on the stand-in x64dbg's command
// thread with plugins\Driftwarden.dp64 loaded, against its floor and against pe-sieve's 64-bit
// scans of the same process: its DLL in this process, and its program, less the start of a program
// that does nothing, timed in the same rounds. Prints each as a ratio with its target, and what
// each found.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/code_width.h"
#include "tests/bench/hook_floor.h"
#include "tests/bench/rounds.h"
#include "tests/standin/x32dbg/x32_host.h"

#ifdef PESIEVE_DLL
#include "tests/bench/pe_sieve.h"
#endif

namespace {

using namespace bench;

const standin::X32Host* g_host = nullptr; // what the floor reads the debuggee through

// The debuggee's flags that make it the large process: 18 more system DLLs.
constexpr char kLargeProcess[] = " --load-system-dlls";

uint32_t ListedModules(uint32_t pid) {
  uint32_t count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) ++count;
  CloseHandle(snapshot);
  return count;
}

// driftwarden.search as the user types it, every module; the findings it counted ($result).
uint64_t Search(standin::X32Host& host) {
  if (!host.RunCommand("driftwarden.search").succeeded) throw std::runtime_error("driftwarden.search failed");
  return host.Values().at("$result");
}

// a[i] - b[i], round by round.
std::vector<double> Less(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> difference;
  for (size_t i = 0; i < a.size(); ++i) difference.push_back(a[i] - b[i]);
  return difference;
}

#ifdef PESIEVE_DLL
// pe-sieve's entrants, behind the search's and the floor's: its DLL's two scans, its program's two,
// and the empty program's start.
void AddPeSieve(PeSieve& peSieve, uint32_t pid, std::vector<std::function<double()>>* entrants) {
  PrintPeSieveReport("its default scan", peSieve.Scan(pid, false));
  PrintPeSieveReport("with its import-table scan", peSieve.Scan(pid, true));
  for (bool importTable : {false, true}) {
    std::string json;
    RunProgram(PeSieveCommand(PESIEVE_EXE, pid, importTable, true), &json);
    PrintPeSieveSummary(importTable ? "its program with its import-table scan" : "its program's default scan", json);
  }
  entrants->push_back([&peSieve, pid] { return Timed([&] { peSieve.Scan(pid, false); }); });
  entrants->push_back([&peSieve, pid] { return Timed([&] { peSieve.Scan(pid, true); }); });
  for (bool importTable : {false, true}) {
    const std::string command = PeSieveCommand(PESIEVE_EXE, pid, importTable);
    entrants->push_back([command] { return Timed([&] { RunProgram(command); }); });
  }
  entrants->push_back([] { return Timed([] { RunProgram(EMPTY_PROGRAM); }); });
}

// The search's times against pe-sieve's: times[2..6] as AddPeSieve added them.
void ReportAgainstPeSieve(const std::vector<std::vector<double>>& times) {
  Report("  the same against pe-sieve's default scan (DLL)", Compared(times[0], times[2]), 0.5, "pe-sieve");
  Report("  the same against its import-table scan (DLL)", Compared(times[0], times[3]), 0.3,
         "pe-sieve");
  Report("  against pe-sieve.exe's default scan, less a start", Compared(times[0], Less(times[4], times[6])),
         0.5, "pe-sieve");
  Report("  against its import-table scan, less a start", Compared(times[0], Less(times[5], times[6])),
         0.3, "pe-sieve");
  std::printf("%-62s %6.1f ms\n", "  the start of a 64-bit program that does nothing, subtracted", Median(times[6]) * 1e3);
}
#endif

void BenchSearch() {
  const std::string folder = std::string(BENCH_WORK_DIR) + "\\search64";
  CreateDirectoryA(BENCH_WORK_DIR, nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());

  standin::X32Host host;
  g_host = &host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + kLargeProcess);
  if (!host.LoadPlugin()) throw std::runtime_error("the plug-in did not start");
  const uint32_t pid = host.Debuggee().processId;
  const std::vector<Module> modules = PlannedModules(pid);
  uint32_t code = 0;
  for (const Module& module : modules) code += module.CodeLength();
  std::printf("64-bit large process: %u modules, %u of them planned, %u bytes of code compared\n", ListedModules(pid),
              static_cast<unsigned>(modules.size()), code);
  std::printf("%-62s %6llu   (target 0)\n", "findings of the search of every module of the plain process",
              static_cast<unsigned long long>(Search(host)));

  std::vector<std::function<double()>> entrants = {[&] { return Timed([&] { Search(host); }); },
                                                   [&] { return Timed([&] { HookFloor(modules); }); }};
#ifdef PESIEVE_DLL
  PeSieve peSieve(PESIEVE_DLL);
  if (peSieve.Loaded())
    AddPeSieve(peSieve, pid, &entrants);
  else
    std::printf("pe-sieve: %s does not load\n", PESIEVE_DLL);
#else
  std::printf("pe-sieve: not built in (no x64/pe-sieve.dll beside the project)\n");
#endif
  const std::vector<std::vector<double>> times = Rounds(entrants, kAllModulesRuns);
  const Timing floor = Compared(times[0], times[1]);
  Report("64-bit: driftwarden.search, every module of the large process", floor, 1.3);
#ifdef PESIEVE_DLL
  if (times.size() == 7) ReportAgainstPeSieve(times);
#endif
  ReportFloorHalves(Timed, modules, floor.floor);
  host.ClosePlugin();
}

} // namespace

// As x64dbg reads the debuggee for the plug-in (DbgMemRead).
void bench::FloorRead(void* out, uint64_t address, uint32_t size) { g_host->Read(out, address, size); }

int main() {
  UseTargetWidth(CodeWidth::Bits64); // the floor plans each module as the plug-in does in x64dbg
  try {
    BenchSearch();
  } catch (const std::exception& failure) {
    std::printf("benchmark failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
