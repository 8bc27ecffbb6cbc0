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
#include "scan/host_walk.h"
#include "scan/pe_headers.h"
#include "scan/progress_bar.h"
#include "scan/relocations.h"
#include "scan/xor_walk.h"

HWND g_progressBar;

namespace {

constexpr DWORD kModuleFileFlags = 0x08000027; // sequential scan; read-only, hidden, system, archive

// What one comparison holds; DoCompare releases the buffers whichever way the comparison ends.
struct CompareRun {
  uint32_t pid;
  uint32_t base;
  uint32_t mode;
  char path[kPathSize];
  uint8_t* file;
  uint32_t fileSize;
  uint8_t* memory;
  CompareOutcome outcome;
};

CompareOutcome Ended(CompareStatus status, const char* reason = "") {
  CompareOutcome outcome;
  outcome.status = status;
  outcome.reason = reason;
  return outcome;
}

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

// The whole file in one read; a read that delivers less is no file to compare with.
CompareOutcome ReadModuleFile(CompareRun& run) {
  HANDLE file = CreateFileA(run.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            kModuleFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Ended(CompareStatus::FileUnreadable);
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    return Ended(CompareStatus::FileUnreadable);
  }
  run.file = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (run.file == nullptr) {
    CloseHandle(file);
    return Ended(CompareStatus::NoMemory);
  }
  run.fileSize = size;
  DWORD read = 0;
  BOOL ok = ReadFile(file, run.file, size, &read, nullptr);
  CloseHandle(file);
  if (!ok || read != size) {
    CompareOutcome outcome = Ended(CompareStatus::FileReadShort);
    outcome.delivered = ok ? read : 0;
    outcome.wanted = size;
    return outcome;
  }
  return Ended(CompareStatus::Compared);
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

CompareOutcome DoCompareInside(CompareRun& run) {
  if (run.pid == 0) return Ended(CompareStatus::NotRun);
  if (!CallFindModulePath(run.base, run.path, sizeof run.path)) return Ended(CompareStatus::UnknownModule);
  _mbslwr(reinterpret_cast<unsigned char*>(run.path));
  if (!ApplySystemProcessPath(run)) return Ended(CompareStatus::PathTooLong);

  CompareOutcome read = ReadModuleFile(run);
  if (read.status != CompareStatus::Compared) return read;
  const ByteView file{run.file, run.fileSize};

  PeHeaders headers;
  PeStatus peStatus = ReadPeHeaders(file, &headers);
  if (peStatus != PeStatus::Ok) return Ended(CompareStatus::NotPeImage, PeStatusText(peStatus));

  ScanPlan plan;
  PlanStatus planStatus = PlanStretch(headers, run.base, run.fileSize, &plan);
  if (planStatus != PlanStatus::Ok) return Ended(CompareStatus::BadPlan, PlanStatusText(planStatus));

  if (plan.systemDll)
    g_log.Print("[pid: %d] [0x%X] %s, (system dll !)", run.pid, run.base, run.path);
  else
    g_log.Print("[pid: %d] [0x%X] %s", run.pid, run.base, run.path);

  if ((run.mode & SCAN_HOOK) && SkipAsPacked(headers, PathContains(run.path, "ntdll.dll")))
    return Ended(CompareStatus::Packed);

  // The loader relocated a module placed away from its preferred base; so must the comparison.
  if ((run.mode & SCAN_HOOK) && run.base != headers.imageBase) {
    RelocationCount count = ApplyRelocations(run.file, run.fileSize, headers, run.base - headers.imageBase);
    if (count.rejected != 0)
      g_log.Print("[pid: %d] [0x%X] %s, %u relocations not applied (malformed)", run.pid, run.base, run.path,
                  count.rejected);
  }

  run.memory = static_cast<uint8_t*>(std::calloc(plan.length ? plan.length : 1, 1));
  if (run.memory == nullptr) return Ended(CompareStatus::NoMemory);
  const uint32_t delivered =
      CallReadMemory(run.memory, plan.memoryStart, plan.length, host_abi::kReadSkipBreakpoints);
  // Only what the host really delivered is compared; the rest is said to be missing, never clean.
  ScanPlan compared = plan;
  if (delivered < plan.length) {
    compared.length = ReadablePrefix(run.memory, plan.memoryStart, delivered);
    if (compared.fileLength > compared.length) compared.fileLength = compared.length;
  }
  const ByteView memory{run.memory, compared.length};

  CompareOutcome outcome = Ended(CompareStatus::Compared);
  if (run.mode & SCAN_XOR) {
    HostWalk sweep(compared.memoryStart + compared.length);
    if (!RunXorWalk(compared, memory, sweep)) outcome.status = CompareStatus::Cancelled;
  }
  if (run.mode & SCAN_HOOK) {
    HostWalk search;
    outcome = HookSearchOutcome(RunHookWalk(compared, file, memory, search));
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

CompareOutcome DoCompare(uint32_t pid, uint32_t base, uint32_t mode) {
  CompareRun run = {};
  run.pid = pid;
  run.base = base;
  run.mode = mode;
  GuardFault fault;
  if (!RunGuarded(RunInside, &run, &fault)) {
    run.outcome = Ended(CompareStatus::Fault);
    run.outcome.faultCode = fault.code;
    run.outcome.faultAddress = fault.address;
  }
  run.outcome.mode = mode;
  ScanLogLines lines;
  LogCompareOutcome(run.outcome, ModuleLabel{pid, base, run.path}, lines);
  std::free(run.file);
  std::free(run.memory);
  return run.outcome;
}
