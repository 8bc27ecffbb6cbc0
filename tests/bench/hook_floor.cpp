#include "tests/bench/hook_floor.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>

#include "core/pe/code_sections.h"
#include "core/pe/pe_headers.h"
#include "tests/bench/rounds.h"

namespace bench {

uint32_t Module::CodeLength() const {
  uint32_t length = plan.length;
  for (const ScanPlan& stretch : further) length += stretch.length;
  return length;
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

std::vector<Module> PlannedModules(uint32_t pid) {
  std::vector<Module> modules;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) {
    std::vector<uint8_t> file = ReadWholeFile(entry.szExePath);
    PeHeaders headers;
    Module module{entry.szExePath, entry.szModule, reinterpret_cast<uintptr_t>(entry.modBaseAddr), {}, {}};
    const ByteView view{file.data(), static_cast<uint32_t>(file.size())};
    if (ReadPeHeaders(view, &headers) != PeStatus::Ok ||
        PlanStretch(headers, module.base, view.size, &module.plan) != PlanStatus::Ok)
      continue;
    for (uint32_t k = 1; k < headers.sectionCount; ++k) {
      const CodeSection section = PlanCodeSection(view, headers, k, module.base);
      if (section.kind == CodeSectionKind::Compared) module.further.push_back(section.plan);
    }
    CharLowerA(&module.name[0]);
    modules.push_back(module);
  }
  CloseHandle(snapshot);
  return modules;
}

void CopyStretch(const ScanPlan& plan) {
  std::vector<uint8_t> memory(plan.length);
  FloorRead(memory.data(), plan.memoryStart, plan.length);
}

void CopyStretches(const Module& module) {
  CopyStretch(module.plan);
  for (const ScanPlan& stretch : module.further) CopyStretch(stretch);
}

void HookFloor(const Module& module) {
  ReadWholeFile(module.path);
  CopyStretches(module);
}

void HookFloor(const std::vector<Module>& modules) {
  for (const Module& module : modules) HookFloor(module);
}

void ReportFloorHalves(const std::function<double(const std::function<void()>&)>& run,
                       const std::vector<Module>& modules, double floor) {
  auto timed = [&](const std::function<void(const Module&)>& each) {
    return Median(Rounds({[&] {
                            return run([&] {
                              for (const Module& module : modules) each(module);
                            });
                          }},
                         kRuns)[0]);
  };
  const double files = timed([](const Module& module) { ReadWholeFile(module.path); });
  const double copies = timed(CopyStretches);
  std::printf("%-62s %6.1f ms / %.1f ms, %.2f / %.2f of the floor\n", "the floor's file reads alone / its copies alone",
              files * 1e3, copies * 1e3, files / floor, copies / floor);
}

} // namespace bench
