// Times the plug-in's scans, DoCompare itself and as a user starts them from the dialog, against
// the floor that each scan's design cannot go below, measured in the same run on the same modules:
//   hook search: reading each module file once and copying each compared stretch once;
//   XOR sweep:   one 16-byte host read and one host disassembly per instruction.
// Prints both times and their ratio. Each figure is the median of several runs.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "plugin/host_calls.h"
#include "scan/compare.h"
#include "scan/compare_plan.h"
#include "scan/dump_text.h"
#include "scan/pe_headers.h"
#include "scripted_user.h"
#include "standin_host.h"
#include "ui/resource_ids.h"

namespace {

constexpr int kRuns = 5;
constexpr int kSweepRuns = 3; // a sweep of every module takes long under Wine
constexpr DWORD kScanTimeoutMs = 1800000; // five sweeps of every module keep the dialog open long

struct Module {
  std::string path;
  std::string name; // lower-cased file name, what the user types
  uint32_t base;
  ScanPlan plan;
};

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) / static_cast<double>(frequency.QuadPart);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double TimeIt(const std::function<void()>& work, int count = kRuns) {
  std::vector<double> runs;
  for (int i = 0; i < count; ++i) {
    LONGLONG start = Now();
    work();
    runs.push_back(Seconds(Now() - start));
  }
  return Median(runs);
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::vector<uint8_t> bytes(GetFileSize(file, nullptr));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

// The debuggee's modules whose files plan a stretch, as the plug-in would plan it.
std::vector<Module> PlannedModules(uint32_t pid) {
  std::vector<Module> modules;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    std::vector<uint8_t> file = ReadWholeFile(entry.szExePath);
    PeHeaders headers;
    Module module{entry.szExePath, entry.szModule, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr)), {}};
    if (ReadPeHeaders(ByteView{file.data(), static_cast<uint32_t>(file.size())}, &headers) != PeStatus::Ok ||
        PlanStretch(headers, module.base, static_cast<uint32_t>(file.size()), &module.plan) != PlanStatus::Ok)
      continue;
    CharLowerA(&module.name[0]);
    modules.push_back(module);
  }
  CloseHandle(snapshot);
  return modules;
}

void WalkModuleSnapshot(uint32_t pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
  }
  CloseHandle(snapshot);
}

void CopyStretch(const Module& module) {
  std::vector<uint8_t> memory(module.plan.length);
  HostReadMemory(memory.data(), module.plan.memoryStart, module.plan.length, host_abi::kReadSkipBreakpoints);
}

void HookFloor(const Module& module) {
  ReadWholeFile(module.path);
  CopyStretch(module);
}

void XorFloor(const Module& module) {
  host_abi::DisasmRecord record;
  for (uint32_t pos = 0; pos < module.plan.length;) {
    uint8_t bytes[16] = {};
    uint32_t address = module.plan.memoryStart + pos;
    HostReadMemory(bytes, address, 16, host_abi::kReadSkipBreakpoints);
    HostDisasm(bytes, 16, address, nullptr, &record, host_abi::kDisasmFull, 0);
    uint32_t length = DumpByteCount(reinterpret_cast<const char*>(record.bytes + host_abi::kDumpOffset),
                                    host_abi::kDisasmTextSize);
    pos += length ? length : 1;
  }
}

// DoCompare as compiled into this program, on this (the user-interface) thread, logging to a log of
// its own.
double TimeDoCompare(standin::Host& host, const Module& module) {
  StartHostCalls();
  g_log.Open(2, "DoCompare");
  const uint32_t pid = host.Debuggee().processId;
  double seconds = TimeIt([&] { DoCompare(pid, module.base, SCAN_HOOK); });
  g_log.Close();
  StopHostCalls();
  return seconds;
}

// One scan from the dialog, timed from the button press to the plug-in's final box.
double TimeScan(standin::Host& host, const std::string& text, bool allModules, int button, int count = kRuns) {
  std::vector<double> runs;
  standin::RunDialogScript(host, 31, [&](standin::ScriptedUser& user) {
    if (allModules) user.TickAllModules();
    else user.Type(text);
    for (int i = 0; i < count; ++i) {
      size_t boxes = host.Boxes().size();
      user.WaitFor([&] { return user.IsEnabled(button); }, "the scan button", kScanTimeoutMs);
      LONGLONG pressed = Now();
      user.Press(button);
      user.WaitFor([&] { return host.Boxes().size() > boxes; }, "the final box", kScanTimeoutMs);
      runs.push_back(Seconds(host.Boxes().back().calledAt - pressed));
    }
    user.WaitFor([&] { return user.IsEnabled(button); }, "the scan button", kScanTimeoutMs);
    user.PressEscape();
  });
  return Median(runs);
}

void Report(const char* what, double plugin, double floor, double target) {
  std::printf("%-52s plug-in %9.2f ms   floor %9.2f ms   ratio %5.2f   (target %.1f)\n", what, plugin * 1e3,
              floor * 1e3, plugin / floor, target);
}

void SetWorkFolder(const char* name) {
  std::string folder = std::string(BENCH_WORK_DIR) + "\\" + name;
  CreateDirectoryA(BENCH_WORK_DIR, nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  SetCurrentDirectoryA(folder.c_str());
}

void BenchScans() {
  SetWorkFolder("scans");
  standin::Host host;
  host.StartDebuggee(TEST_DEBUGGEE);
  host.SetCallTimeout(kScanTimeoutMs);
  host.LoadPlugin(PLUGIN_DLL);
  host.InitPlugin(110);
  std::vector<Module> modules = PlannedModules(host.Debuggee().processId);
  const Module& largest = *std::max_element(modules.begin(), modules.end(), [](const Module& a, const Module& b) {
    return a.plan.length < b.plan.length;
  });
  std::printf("debuggee: %u modules; largest compared stretch: %s, %u bytes\n", static_cast<unsigned>(modules.size()),
              largest.name.c_str(), largest.plan.length);

  // Not in any floor, but every one-module scan takes one to find its module by name.
  double snapshot = TimeIt([&] { WalkModuleSnapshot(host.Debuggee().processId); });
  std::printf("one module snapshot of the debuggee: %.2f ms\n", snapshot * 1e3);

  Report("DoCompare hook search, largest module", TimeDoCompare(host, largest), TimeIt([&] { HookFloor(largest); }),
         1.2);

  double hookOne = TimeScan(host, largest.path, false, IDC_SEARCHHOOK);
  Report("hook search, largest module (dialog)", hookOne, TimeIt([&] { HookFloor(largest); }), 1.2);

  double hookAll = TimeScan(host, "", true, IDC_SEARCHHOOK);
  Report("hook search, all modules (worker)", hookAll, TimeIt([&] {
           for (const Module& module : modules) HookFloor(module);
         }),
         1.3);

  double xorOne = TimeScan(host, largest.path, false, IDC_XOR, kSweepRuns);
  Report("XOR sweep, largest module (dialog)", xorOne, TimeIt([&] { XorFloor(largest); }, kSweepRuns), 1.3);

  double xorAll = TimeScan(host, "", true, IDC_XOR, kSweepRuns);
  Report("XOR sweep, all modules (worker)", xorAll, TimeIt([&] {
           for (const Module& module : modules) XorFloor(module);
         }, kSweepRuns),
         2.0);
  host.ClosePlugin();
}

void BenchRelocated() {
  SetWorkFolder("relocated");
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --elsewhere");
  host.SetCallTimeout(kScanTimeoutMs);
  host.LoadPlugin(PLUGIN_DLL);
  host.InitPlugin(110);
  std::vector<Module> modules = PlannedModules(host.Debuggee().processId);
  auto zlib = std::find_if(modules.begin(), modules.end(), [](const Module& m) { return m.name == "zlib1.dll"; });
  if (zlib == modules.end()) {
    std::printf("relocated module: zlib1.dll not found\n");
    return;
  }
  std::printf("relocated module: %s at %08X, %u bytes compared\n", zlib->name.c_str(), zlib->base, zlib->plan.length);
  Report("DoCompare hook search, relocated module", TimeDoCompare(host, *zlib), TimeIt([&] { HookFloor(*zlib); }),
         1.5);
  host.ClosePlugin();
}

} // namespace

int main() {
  try {
    BenchScans();
    BenchRelocated();
  } catch (const std::exception& failure) {
    std::printf("benchmark failed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
