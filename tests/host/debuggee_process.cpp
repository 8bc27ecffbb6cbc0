#include "debuggee_process.h"

#include <tlhelp32.h>

#include <sstream>
#include <stdexcept>

namespace standin {
namespace {

constexpr DWORD kReadyTimeoutMs = 10000;
constexpr DWORD kPollMs = 10;
constexpr DWORD kExitTimeoutMs = 5000;

// Two digits make one byte, so "0fA0" gives 0x0F, 0xA0; an odd count throws.
std::vector<uint8_t> ParseHexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text in debuggee report: " + hex);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

bool HasReadyLine(const std::string& output) {
  // The line end is part of the match, so a "ready" whose line end has yet to arrive does not
  // count.
  return output.find("ready\n") != std::string::npos || output.find("ready\r\n") != std::string::npos;
}

} // namespace

DebuggeeReport ParseDebuggeeReport(const std::string& output) {
  DebuggeeReport report;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "module") {
      std::string base;
      words >> base >> std::ws;
      report.moduleBase = std::stoul(base, nullptr, 16);
      std::getline(words, report.modulePath);
    } else if (kind == "patch") {
      std::string address, before, after;
      words >> address >> before >> after;
      report.patches.push_back(
          {static_cast<uint32_t>(std::stoul(address, nullptr, 16)), ParseHexBytes(before), ParseHexBytes(after)});
    } else if (kind == "ready") {
      return report;
    } else {
      throw std::runtime_error("the debuggee says: " + output);
    }
  }
  throw std::runtime_error("the debuggee's report has no \"ready\": " + output);
}

DebuggeeProcess::DebuggeeProcess(const std::string& commandLine) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
    throw std::runtime_error("cannot make a pipe for the debuggee");
  // The debuggee should inherit the write end alone, so the read end loses the inheritable flag
  // that CreatePipe gave both.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd; // nothing of the debuggee may hold the host's own output open
  PROCESS_INFORMATION started{};
  // CreateProcessA takes a non-const buffer, hence the copy.
  std::string mutableLine = commandLine;
  BOOL ok = CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           nullptr, nullptr, &startup, &started);
  // Fetched before CloseHandle, which could overwrite the error code.
  DWORD error = GetLastError();
  // While the host held its own copy of the write end, the pipe would not break when the debuggee
  // exits, and ReadUntilReady would wait out its full timeout.
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    throw std::runtime_error("cannot start the debuggee " + commandLine + " (error " +
                             std::to_string(error) + ")");
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  processId_ = started.dwProcessId;

  job_ = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_ != nullptr)
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // If no job could be made the start goes on without it; Kill still ends the process through its
  // handle.
  if (job_ != nullptr) AssignProcessToJobObject(job_, process_);

  try {
    report_ = ParseDebuggeeReport(ReadUntilReady(readEnd));
    report_.processId = processId_;
  } catch (...) {
    CloseHandle(readEnd);
    // The destructor does not run for an object whose constructor throws, so the process and the
    // job must be released here.
    Kill();
    throw;
  }
  CloseHandle(readEnd);
}

DebuggeeProcess::~DebuggeeProcess() { Kill(); }

// May be called more than once: each handle is set to null after it is closed, so a second call
// does nothing.
void DebuggeeProcess::Kill() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    // TerminateProcess only starts the ending; the wait lets it finish, but for no more than 5 s.
    WaitForSingleObject(process_, kExitTimeoutMs);
    CloseHandle(process_);
    process_ = nullptr;
  }
  if (job_ != nullptr) {
    CloseHandle(job_);
    job_ = nullptr;
  }
}

std::string DebuggeeProcess::ReadUntilReady(HANDLE output) {
  std::string text;
  // Each pass counts as 10 ms, whether it slept or read, which gives at most 1000 passes.
  for (DWORD waited = 0; waited < kReadyTimeoutMs; waited += kPollMs) {
    DWORD available = 0;
    // ReadFile would block on an empty pipe, so the pipe is peeked first and no more is read than
    // is already there. The peek fails once the debuggee has closed its end and nothing is left to
    // read.
    if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr))
      throw std::runtime_error("the debuggee ended before it was ready: " + text);
    if (available == 0) {
      Sleep(kPollMs);
      continue;
    }
    char chunk[512];
    DWORD got = 0;
    if (!ReadFile(output, chunk, available < sizeof chunk ? available : sizeof chunk, &got, nullptr))
      throw std::runtime_error("cannot read the debuggee's report: " + text);
    text.append(chunk, got);
    // The search covers all text so far, since "ready" may be split between two chunks.
    if (HasReadyLine(text)) return text;
  }
  throw std::runtime_error("the debuggee did not report ready within 10 s: " + text);
}

// A debugger keeps a table of the debuggee's modules, and drops a module when it is unloaded or
// the process ends; so does the stand-in, taking a new snapshot when an address falls outside
// every module it knows or the module it falls in is no longer mapped there.
bool DebuggeeProcess::FindModule(uint32_t address, ModuleInfo* found) {
  // The first pass uses the table as it stands, the second a new snapshot. When both fail, the
  // result is false and *found is untouched.
  for (bool fresh : {false, true}) {
    if (fresh) RefreshModules();
    for (const LoadedModule& module : modules_) {
      // Subtracting avoids overflow: base 0xFFFF0000 plus size 0x10000 would wrap to 0 in 32 bits
      // and match nothing.
      if (address >= module.info.base && address - module.info.base < module.size) {
        // A stale entry ends the first pass, and the loop goes on to the refresh.
        if (!fresh && !IsMapped(module.info.base)) break;
        *found = module.info;
        return true;
      }
    }
  }
  return false;
}

bool DebuggeeProcess::IsMapped(uint32_t base) {
  MEMORY_BASIC_INFORMATION region{};
  const void* at = reinterpret_cast<const void*>(uintptr_t{base});
  // The base must be the start of an image mapping; freed memory or a plain allocation at that
  // address does not pass.
  return VirtualQueryEx(process_, at, &region, sizeof region) == sizeof region && region.Type == MEM_IMAGE &&
         region.AllocationBase == at;
}

void DebuggeeProcess::RefreshModules() {
  modules_.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId_);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
    uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module.modBaseAddr));
    modules_.push_back({{base, module.szExePath}, module.modBaseSize});
  }
  CloseHandle(snapshot);
}

bool DebuggeeProcess::ReadPage(uint32_t address, uint8_t* into, uint32_t size) {
  SIZE_T read = 0;
  return ReadProcessMemory(process_, reinterpret_cast<const void*>(uintptr_t{address}), into, size, &read) &&
         read == size;
}

bool DebuggeeProcess::WriteByte(uint32_t address, uint8_t value) {
  void* at = reinterpret_cast<void*>(uintptr_t{address});
  DWORD protection;
  if (!VirtualProtectEx(process_, at, 1, PAGE_EXECUTE_READWRITE, &protection)) return false;
  SIZE_T written = 0;
  bool ok = WriteProcessMemory(process_, at, &value, 1, &written) && written == 1;
  VirtualProtectEx(process_, at, 1, protection, &protection);
  FlushInstructionCache(process_, at, 1);
  return ok;
}

} // namespace standin
