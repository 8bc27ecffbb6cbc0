#include "debuggee_process.h"

#include <tlhelp32.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "page_read.h"

namespace standin {
namespace {

constexpr DWORD kReadyTimeoutMs = 10000;
constexpr DWORD kPollMs = 10;
constexpr DWORD kExitTimeoutMs = 5000;

std::vector<uint8_t> ParseHexBytes(const std::string& hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex text in debuggee report: " + hex);
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The next word of a report line, which must be there.
std::string Word(std::istream& words, const std::string& line) {
  std::string word;
  if (!(words >> word)) throw std::runtime_error("a short line in the debuggee's report: " + line);
  return word;
}

uint32_t Hex(std::istream& words, const std::string& line) {
  std::string word = Word(words, line);
  size_t used = 0;
  unsigned long long value = std::stoull(word, &used, 16);
  if (used != word.size() || value > 0xFFFFFFFFull)
    throw std::runtime_error("not a 32-bit hexadecimal number in the debuggee's report: " + line);
  return static_cast<uint32_t>(value);
}

// The rest of the line: a path may hold blanks.
std::string Rest(std::istream& words) {
  std::string rest;
  std::getline(words >> std::ws, rest);
  return rest;
}

bool HasReadyLine(const std::string& output) {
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
      report.moduleBase = Hex(words, line);
      report.modulePath = Rest(words);
    } else if (kind == "patch") {
      uint32_t address = Hex(words, line);
      std::vector<uint8_t> before = ParseHexBytes(Word(words, line));
      report.patches.push_back({address, before, ParseHexBytes(Word(words, line))});
    } else if (kind == "hook") {
      uint32_t address = Hex(words, line);
      report.hooks.push_back({address, Hex(words, line)});
    } else if (kind == "alloc") {
      uint32_t address = Hex(words, line);
      report.allocations.push_back({address, Hex(words, line)});
    } else if (kind == "pointer") {
      uint32_t address = Hex(words, line);
      report.pointers.push_back({address, Hex(words, line)});
    } else if (kind == "noaccess") {
      report.noAccessPages.push_back(Hex(words, line));
    } else if (kind == "iat") {
      uint32_t slot = Hex(words, line);
      uint32_t before = Hex(words, line);
      uint32_t after = Hex(words, line);
      report.importSlots.push_back({slot, before, after, Word(words, line)});
    } else if (kind == "eat") {
      uint32_t entry = Hex(words, line);
      uint32_t before = Hex(words, line);
      uint32_t after = Hex(words, line);
      report.exportEntries.push_back({entry, before, after, Hex(words, line)});
    } else if (kind == "loaded") {
      uint32_t base = Hex(words, line);
      report.otherModules.push_back({base, Rest(words)});
    } else if (kind == "start") {
      uint32_t base = Hex(words, line);
      report.startModules.push_back({base, Rest(words)});
    } else if (kind == "slots") {
      uint32_t base = Hex(words, line);
      uint32_t count = Hex(words, line);
      report.redirectedSlots.push_back({base, count, Hex(words, line)});
    } else if (kind == "listed") {
      uint32_t image = Hex(words, line);
      uint32_t base = Hex(words, line);
      uint32_t size = Hex(words, line);
      report.listedEntries.push_back({image, base, size, Rest(words)});
    } else if (kind == "file") {
      std::string swapped = Word(words, line);
      report.swappedFiles.push_back({swapped, Rest(words)});
    } else if (kind == "loop") {
      report.loadLoops.push_back(Rest(words));
    } else if (kind == "implant") {
      DebuggeeReport::Implant implant;
      implant.kind = Word(words, line);
      for (uint32_t* field :
           {&implant.base, &implant.size, &implant.image, &implant.entry, &implant.sections, &implant.target})
        *field = Hex(words, line);
      implant.path = Rest(words);
      report.implants.push_back(implant);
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
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd; // nothing of the debuggee may hold the host's own output open
  PROCESS_INFORMATION started{};
  std::string mutableLine = commandLine;
  BOOL ok = CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &started);
  DWORD error = GetLastError();
  CloseHandle(writeEnd);
  if (!ok) {
    CloseHandle(readEnd);
    throw std::runtime_error("cannot start the debuggee " + commandLine + " (error " + std::to_string(error) + ")");
  }
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  processId_ = started.dwProcessId;

  job_ = CreateJobObjectA(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_ != nullptr) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (job_ != nullptr) AssignProcessToJobObject(job_, process_);

  try {
    report_ = ParseDebuggeeReport(ReadUntilReady(readEnd));
    report_.processId = processId_;
  } catch (...) {
    CloseHandle(readEnd);
    Kill();
    throw;
  }
  CloseHandle(readEnd);
}

DebuggeeProcess::~DebuggeeProcess() { Kill(); }

void DebuggeeProcess::Kill() {
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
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
  for (DWORD waited = 0; waited < kReadyTimeoutMs; waited += kPollMs) {
    DWORD available = 0;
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
    if (HasReadyLine(text)) return text;
  }
  throw std::runtime_error("the debuggee did not report ready within 10 s: " + text);
}

// A debugger keeps a table of the debuggee's modules, and drops a module when it is unloaded or
// the process ends; so does the stand-in, taking a new snapshot when an address falls outside
// every module it knows or the module it falls in is no longer mapped there.
bool DebuggeeProcess::FindModule(uint32_t address, ModuleInfo* found) {
  for (bool fresh : {false, true}) {
    if (fresh) RefreshModules();
    for (const LoadedModule& module : modules_) {
      if (address >= module.info.base && address - module.info.base < module.size) {
        if (!fresh && !IsMapped(module.info.base)) break;
        *found = module.info;
        return true;
      }
    }
  }
  return false;
}

bool DebuggeeProcess::LoadedAtStart(uint32_t base) const {
  const std::vector<DebuggeeReport::LoadedModule>& start = report_.startModules;
  return std::any_of(start.begin(), start.end(), [&](const DebuggeeReport::LoadedModule& m) { return m.base == base; });
}

bool DebuggeeProcess::IsMapped(uint32_t base) {
  MEMORY_BASIC_INFORMATION region{};
  const void* at = reinterpret_cast<const void*>(uintptr_t{base});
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
    modules_.push_back({{base, module.modBaseSize, module.szExePath}, module.modBaseSize});
  }
  CloseHandle(snapshot);
}

bool DebuggeeProcess::ReadPage(uint32_t address, uint8_t* into, uint32_t size) {
  if (IsNoAccess(address)) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process_, reinterpret_cast<const void*>(uintptr_t{address}), into, size, &read) &&
         read == size;
}

// Wine's ReadProcessMemory reads a PAGE_NOACCESS page, which Windows refuses. Asking for each
// page's protection would double the cost of every read, so the host refuses the pages that the
// debuggee reported making no-access, as Windows would.
bool DebuggeeProcess::IsNoAccess(uint32_t address) const {
  const std::vector<uint32_t>& pages = report_.noAccessPages;
  return std::find(pages.begin(), pages.end(), address - address % kPageSize) != pages.end();
}

bool DebuggeeProcess::WritePage(uint32_t address, const uint8_t* bytes, uint32_t size) {
  if (IsNoAccess(address)) return false;
  void* at = reinterpret_cast<void*>(uintptr_t{address});
  DWORD protection;
  if (!VirtualProtectEx(process_, at, size, PAGE_EXECUTE_READWRITE, &protection)) return false;
  SIZE_T written = 0;
  bool ok = WriteProcessMemory(process_, at, bytes, size, &written) && written == size;
  VirtualProtectEx(process_, at, size, protection, &protection);
  FlushInstructionCache(process_, at, size);
  return ok;
}

uint32_t DebuggeeProcess::ProcessHandle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(process_)); }

} // namespace standin
