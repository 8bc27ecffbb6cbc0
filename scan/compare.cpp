#include "compare.h"

#include <windows.h>
#include <commctrl.h>
#include <mbstring.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "log/log_file.h"
#include "plugin/host_calls.h"
#include "scan/compare_plan.h"
#include "scan/fault_guard.h"
#include "scan/hook_walk.h"
#include "scan/pe_headers.h"
#include "scan/progress_bar.h"
#include "scan/relocations.h"
#include "scan/scan_workers.h"
#include "scan/xor_walk.h"

HWND g_progressBar;

namespace {

constexpr DWORD kModuleFileFlags = 0x08000027; // sequential scan; read-only, hidden, system, archive
constexpr uint32_t kPathSize = 260;

// What one comparison holds; DoCompare releases the buffers whichever way the comparison ends.
struct CompareRun {
  uint32_t pid;
  uint32_t base;
  uint32_t mode;
  char path[kPathSize];
  uint8_t* file;
  uint32_t fileSize;
  uint8_t* memory;
};

// How a comparison can end early; each has its line here and nowhere else.
enum class Outcome { UnknownModule, PathTooLong, FileUnreadable, NoMemory, NotPeImage, BadPlan, Packed };

void LogOutcome(const CompareRun& run, Outcome outcome, const char* reason = "") {
  switch (outcome) {
  case Outcome::UnknownModule:
    g_log.Print("[pid: %d] [0x%X] module unknown to the debugger, skip", run.pid, run.base);
    break;
  case Outcome::PathTooLong:
    g_log.Print("[pid: %d] [0x%X] %s, path too long, skip", run.pid, run.base, run.path);
    break;
  case Outcome::FileUnreadable:
    g_log.Print("[pid: %d] [0x%X] %s, file open fail", run.pid, run.base, run.path);
    break;
  case Outcome::NoMemory:
    g_log.Print("[pid: %d] [0x%X] %s, memory alloc fail", run.pid, run.base, run.path);
    break;
  case Outcome::NotPeImage:
    g_log.Print("[pid: %d] [0x%X] %s, not a PE image: %s", run.pid, run.base, run.path, reason);
    break;
  case Outcome::BadPlan:
    g_log.Print("[pid: %d] [0x%X] %s, %s, skip", run.pid, run.base, run.path, reason);
    break;
  case Outcome::Packed:
    g_log.Print("Packing, skip");
    break;
  }
}

bool PathContains(const char* path, const char* part) {
  return _mbsstr(reinterpret_cast<const unsigned char*>(path),
                 reinterpret_cast<const unsigned char*>(part)) != nullptr;
}

// The host's path of the module, lower-cased; false when the host does not know the module.
bool TakeModulePath(CompareRun& run) {
  const auto* record = static_cast<const char*>(CallFindModule(run.base));
  if (record == nullptr) return false;
  const char* hostPath = record + host_abi::kModulePathOffset;
  size_t length = strnlen(hostPath, kPathSize - 1);
  std::memcpy(run.path, hostPath, length);
  run.path[length] = '\0';
  _mbslwr(reinterpret_cast<unsigned char*>(run.path));
  return true;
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

bool ReadModuleFile(CompareRun& run, Outcome* failure) {
  HANDLE file = CreateFileA(run.path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            kModuleFileFlags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *failure = Outcome::FileUnreadable;
    return false;
  }
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    *failure = Outcome::FileUnreadable;
    return false;
  }
  run.file = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  if (run.file == nullptr) {
    CloseHandle(file);
    *failure = Outcome::NoMemory;
    return false;
  }
  run.fileSize = size;
  DWORD read = 0;
  // What the read does not deliver stays 0, and zero bytes are never reported.
  ReadFile(file, run.file, size, &read, nullptr);
  CloseHandle(file);
  return true;
}

// The walks' view of the host, the log, the stop request and the progress bar. A walk that goes
// instruction after instruction takes them from the host in runs, so a worker's trips to the
// user-interface thread are few.
class HostWalk : public WalkHost {
public:
  // Instructions from address onwards are fetched ahead up to end; without an end, one at a time.
  explicit HostWalk(uint32_t end = 0) : end_(end) {}

  void Disassemble(uint32_t address, uint8_t bytes[16], InstructionText* out) override {
    if (next_ == run_.count || run_.instructions[next_].address != address) {
      if (next_ == run_.count && run_.faulted) RaiseForwardedFault(run_.fault);
      CallDisassembleRun(address, end_, end_ ? HostRun::kCapacity : 1, &run_);
      next_ = 0;
      if (run_.count == 0) RaiseForwardedFault(run_.fault);
    }
    const HostInstruction& instruction = run_.instructions[next_++];
    std::memcpy(bytes, instruction.bytes, sizeof instruction.bytes);
    *out = instruction.text;
  }

  void Log(const char* format, ...) override {
    va_list values;
    va_start(values, format);
    g_log.PrintV(format, values);
    va_end(values);
  }

  bool StopRequested() override { return ScanStopRequested(); }

  void PostProgressRange(uint32_t max) override {
    PostMessageA(g_progressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(max));
  }

  void PostProgressPos(uint32_t pos) override {
    PostMessageA(g_progressBar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
  }

private:
  uint32_t end_;
  HostRun run_ = {};
  uint32_t next_ = 0;
};

void DoCompareInside(CompareRun& run) {
  if (run.pid == 0) return;
  if (!TakeModulePath(run)) return LogOutcome(run, Outcome::UnknownModule);
  if (!ApplySystemProcessPath(run)) return LogOutcome(run, Outcome::PathTooLong);

  Outcome failure;
  if (!ReadModuleFile(run, &failure)) return LogOutcome(run, failure);
  const ByteView file{run.file, run.fileSize};

  PeHeaders headers;
  PeStatus peStatus = ReadPeHeaders(file, &headers);
  if (peStatus != PeStatus::Ok) return LogOutcome(run, Outcome::NotPeImage, PeStatusText(peStatus));

  ScanPlan plan;
  PlanStatus planStatus = PlanStretch(headers, run.base, run.fileSize, &plan);
  if (planStatus != PlanStatus::Ok) return LogOutcome(run, Outcome::BadPlan, PlanStatusText(planStatus));

  if (plan.systemDll)
    g_log.Print("[pid: %d] [0x%X] %s, (system dll !)", run.pid, run.base, run.path);
  else
    g_log.Print("[pid: %d] [0x%X] %s", run.pid, run.base, run.path);

  if ((run.mode & SCAN_HOOK) && SkipAsPacked(headers, PathContains(run.path, "ntdll.dll")))
    return LogOutcome(run, Outcome::Packed);

  // The loader relocated a module placed away from its preferred base; so must the comparison.
  if ((run.mode & SCAN_HOOK) && run.base != headers.imageBase) {
    RelocationCount count = ApplyRelocations(run.file, run.fileSize, headers, run.base - headers.imageBase);
    if (count.rejected != 0)
      g_log.Print("[pid: %d] [0x%X] %s, %u relocations not applied (malformed)", run.pid, run.base, run.path,
                  count.rejected);
  }

  run.memory = static_cast<uint8_t*>(std::calloc(plan.length ? plan.length : 1, 1));
  if (run.memory == nullptr) return LogOutcome(run, Outcome::NoMemory);
  CallReadMemory(run.memory, plan.memoryStart, plan.length, host_abi::kReadSkipBreakpoints);
  const ByteView memory{run.memory, plan.length};

  if (run.mode & SCAN_XOR) {
    HostWalk sweep(plan.memoryStart + plan.length);
    RunXorWalk(plan, memory, sweep);
  }
  if (run.mode & SCAN_HOOK) {
    HostWalk search;
    RunHookWalk(plan, file, memory, search);
  }
}

void RunInside(void* context) { DoCompareInside(*static_cast<CompareRun*>(context)); }

} // namespace

void DoCompare(uint32_t pid, uint32_t base, uint32_t mode) {
  CompareRun run = {};
  run.pid = pid;
  run.base = base;
  run.mode = mode;
  GuardFault fault;
  if (!RunGuarded(RunInside, &run, &fault))
    g_log.Print("-.- DoCompareInside Exception, code: %08x, addr: %08x", fault.code, fault.address);
  std::free(run.file);
  std::free(run.memory);
}
