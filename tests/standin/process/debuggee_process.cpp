/*
 * Starts a child process with its output in a pipe, parses the text report it prints, and then
 * looks up modules and reads and writes memory in it until it is killed. The constructor does the
 * launch, the wait for "ready" and the parsing in that order, and throws if one of them fails. The
 * report stays in use afterwards: its no-access pages make ReadPage and WritePage refuse, and its
 * start modules answer LoadedAtStart. The module table is filled on demand, when FindModule cannot
 * answer from what it has.
 */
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

// Two digits make one byte, in text order: "0f90" gives 0x0F, 0x90.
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

// A number of the report in hexadecimal, refused when it is wider than limit allows.
uint64_t Hex(std::istream& words, const std::string& line, uint64_t limit) {
  std::string word = Word(words, line);
  // std::stoull accepts a sign and would turn "-1" into the largest 64-bit value, which a 64-bit
  // limit lets through, so signs are refused first.
  if (word.empty() || word[0] == '-' || word[0] == '+')
    throw std::runtime_error("not a hexadecimal number in the debuggee's report: " + line);
  size_t used = 0;
  unsigned long long value = 0;
  try {
    value = std::stoull(word, &used, 16);
  } catch (const std::out_of_range&) {
    used = 0; // wider than 64 bits
  }
  // Comparing used with the length catches trailing characters: "12z" stops after 2 of 3. The
  // overflow case lands here too, because used is then 0 and the word is not empty.
  if (used != word.size() || value > limit)
    throw std::runtime_error("not a hexadecimal number that fits in the debuggee's report: " + line);
  return value;
}

// An address, all its digits: as wide as the debuggee's.
uintptr_t Address(std::istream& words, const std::string& line) {
  return static_cast<uintptr_t>(Hex(words, line, UINTPTR_MAX));
}

// A size, count or RVA: 32 bits.
uint32_t Hex32(std::istream& words, const std::string& line) {
  return static_cast<uint32_t>(Hex(words, line, UINT32_MAX));
}

// The rest of the line: a path may hold blanks.
std::string Rest(std::istream& words) {
  std::string rest;
  // When nothing is left on the line the result is an empty string, not an exception as with Word.
  std::getline(words >> std::ws, rest);
  return rest;
}

// The line break is part of the match because the pipe delivers text in arbitrary pieces, and a
// line without its end may still be growing.
bool HasReadyLine(const std::string& output) {
  return output.find("ready\n") != std::string::npos || output.find("ready\r\n") != std::string::npos;
}

} // namespace

// The first word of a line selects how the rest is read. Parsing ends at "ready" and ignores what
// follows it; an unknown word, and also an empty line, throws.
DebuggeeReport ParseDebuggeeReport(const std::string& output) {
  DebuggeeReport report;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    // getline splits at '\n' alone, so a "\r\n" ending leaves a '\r' that would otherwise become
    // part of a path taken by Rest.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "module") {
      report.moduleBase = Address(words, line);
      report.modulePath = Rest(words);
    } else if (kind == "patch") {
      uintptr_t address = Address(words, line);
      std::vector<uint8_t> before = ParseHexBytes(Word(words, line));
      report.patches.push_back({address, before, ParseHexBytes(Word(words, line))});
    } else if (kind == "hook") {
      uintptr_t address = Address(words, line);
      // Initialisers in braces are evaluated left to right, so words taken from the stream inside
      // them still follow the order of the line. Ordinary function arguments would not guarantee
      // that.
      report.hooks.push_back({address, Address(words, line)});
    } else if (kind == "alloc") {
      uintptr_t address = Address(words, line);
      report.allocations.push_back({address, Hex32(words, line)});
    } else if (kind == "pointer") {
      uintptr_t address = Address(words, line);
      report.pointers.push_back({address, Address(words, line)});
    } else if (kind == "noaccess") {
      report.noAccessPages.push_back(Address(words, line));
    } else if (kind == "iat") {
      uintptr_t slot = Address(words, line);
      uintptr_t before = Address(words, line);
      uintptr_t after = Address(words, line);
      report.importSlots.push_back({slot, before, after, Word(words, line)});
    } else if (kind == "eat") {
      uintptr_t entry = Address(words, line);
      uint32_t before = Hex32(words, line);
      uint32_t after = Hex32(words, line);
      report.exportEntries.push_back({entry, before, after, Address(words, line)});
    } else if (kind == "loaded") {
      uintptr_t base = Address(words, line);
      report.otherModules.push_back({base, Rest(words)});
    } else if (kind == "start") {
      uintptr_t base = Address(words, line);
      report.startModules.push_back({base, Rest(words)});
    } else if (kind == "slots") {
      uintptr_t base = Address(words, line);
      uint32_t count = Hex32(words, line);
      report.redirectedSlots.push_back({base, count, Address(words, line)});
    } else if (kind == "listed") {
      uintptr_t image = Address(words, line);
      uintptr_t base = Address(words, line);
      uint32_t size = Hex32(words, line);
      report.listedEntries.push_back({image, base, size, Rest(words)});
    } else if (kind == "file") {
      std::string swapped = Word(words, line);
      report.swappedFiles.push_back({swapped, Rest(words)});
    } else if (kind == "loop") {
      report.loadLoops.push_back(Rest(words));
    } else if (kind == "implant") {
      DebuggeeReport::Implant implant;
      implant.kind = Word(words, line);
      implant.base = Address(words, line);
      implant.size = Hex32(words, line);
      implant.image = Address(words, line);
      implant.entry = Address(words, line);
      implant.sections = Hex32(words, line);
      implant.target = Address(words, line);
      implant.path = Rest(words);
      report.implants.push_back(implant);
    } else if (kind == "ready") {
      return report;
    } else {
      // Standard error shares the pipe with the report, so an unexpected line may well be an error
      // message; the whole output is quoted to keep its context.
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
  // Both ends were created inheritable. The child needs the write end alone, so the read end is
  // withdrawn before the process starts.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd; // nothing of the debuggee may hold the host's own output open
  PROCESS_INFORMATION started{};
  // CreateProcessA takes a writable command line, so it gets a copy and not the caller's const
  // string.
  std::string mutableLine = commandLine;
  BOOL ok = CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &started);
  // Saved at once, since the CloseHandle below may change the thread's last error.
  DWORD error = GetLastError();
  // The host must give up its own write end. While it stayed open, the pipe would not break when
  // the debuggee exits, and ReadUntilReady would wait out its whole time limit without noticing.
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
  // A missing job is tolerated: the debuggee still runs, and Kill ends it through the process
  // handle.
  if (job_ != nullptr) SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  if (job_ != nullptr) AssignProcessToJobObject(job_, process_);

  // An exception leaving the constructor means the destructor does not run, so the pipe, the
  // process and the job have to be released here.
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

// Can be called repeatedly, since each handle is cleared once closed. TerminateProcess only starts
// the termination, so the wait gives the process up to 5 s to be really gone.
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
  // The limit is counted in turns, 10000 / 10 = 1000 of them, whether a turn sleeps or reads a
  // chunk.
  for (DWORD waited = 0; waited < kReadyTimeoutMs; waited += kPollMs) {
    DWORD available = 0;
    // Peeking does not block, whereas ReadFile on an empty pipe would wait past the limit. The
    // peek fails once the write end is closed everywhere and the pipe is drained, which is how an
    // early exit is noticed.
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
bool DebuggeeProcess::FindModule(uint64_t address, ModuleInfo* found) {
  // The first pass uses the known table, the second a new snapshot, so an address outside every
  // module costs one snapshot per call.
  for (bool fresh : {false, true}) {
    if (fresh) RefreshModules();
    for (const LoadedModule& module : modules_) {
      // Subtracting after the lower check avoids an overflow of base + size. With base 0x10000 and
      // size 0x2000, 0x11FFF is inside (0x1FFF) and 0x12000 is not.
      if (address >= module.info.base && address - module.info.base < module.size) {
        // This leaves only the inner loop, so a stale entry leads on to the pass with the fresh
        // table.
        if (!fresh && !IsMapped(module.info.base)) break;
        *found = module.info;
        return true;
      }
    }
  }
  return false;
}

bool DebuggeeProcess::LoadedAtStart(uint64_t base) const {
  const std::vector<DebuggeeReport::LoadedModule>& start = report_.startModules;
  return std::any_of(start.begin(), start.end(), [&](const DebuggeeReport::LoadedModule& m) { return m.base == base; });
}

// An address can be reused after an unload, so a successful query is not enough: the region must
// belong to an image, and that image must begin exactly at base.
bool DebuggeeProcess::IsMapped(uint64_t base) {
  MEMORY_BASIC_INFORMATION region{};
  const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(base));
  return VirtualQueryEx(process_, at, &region, sizeof region) == sizeof region && region.Type == MEM_IMAGE &&
         region.AllocationBase == at;
}

void DebuggeeProcess::RefreshModules() {
  // Emptied before the snapshot is attempted, so a failure leaves no modules and FindModule
  // answers false instead of using old entries.
  modules_.clear();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId_);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  MODULEENTRY32 module{};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
    const uint64_t base = reinterpret_cast<uintptr_t>(module.modBaseAddr);
    modules_.push_back({{base, module.modBaseSize, module.szExePath}, module.modBaseSize});
  }
  CloseHandle(snapshot);
}

// The stretch must stay within one page, because only the page holding address is checked for
// no-access. A partial read counts as a failure, and into may have been changed by then.
bool DebuggeeProcess::ReadPage(uint64_t address, uint8_t* into, uint32_t size) {
  if (IsNoAccess(address)) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), into, size, &read) &&
         read == size;
}

// Wine's ReadProcessMemory reads a PAGE_NOACCESS page, which Windows refuses. Asking for each
// page's protection would double the cost of every read, so the host refuses the pages that the
// debuggee reported making no-access, as Windows would.
bool DebuggeeProcess::IsNoAccess(uint64_t address) const {
  // The address is rounded down to its page start, so with 4 KiB pages 0x12345 is looked up as
  // 0x12000. The reported addresses must be page starts to match.
  const std::vector<uintptr_t>& pages = report_.noAccessPages;
  return std::find(pages.begin(), pages.end(), address - address % kPageSize) != pages.end();
}

bool DebuggeeProcess::WritePage(uint64_t address, const uint8_t* bytes, uint32_t size) {
  if (IsNoAccess(address)) return false;
  void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
  DWORD protection;
  // Code and read-only pages refuse writes, so the page is made writable for the moment.
  if (!VirtualProtectEx(process_, at, size, PAGE_EXECUTE_READWRITE, &protection)) return false;
  SIZE_T written = 0;
  bool ok = WriteProcessMemory(process_, at, bytes, size, &written) && written == size;
  // Runs after a failed write too, so the old protection returns either way. The call needs
  // somewhere to store the protection it replaces, and the same variable serves, as its old value
  // has already been passed.
  VirtualProtectEx(process_, at, size, protection, &protection);
  // Patched bytes may be code, and the processor must not go on executing the old instructions.
  FlushInstructionCache(process_, at, size);
  return ok;
}

// Windows handles have 32 significant bits even in 64-bit processes, so the narrowing loses
// nothing. The result is 0 once Kill has run.
uint32_t DebuggeeProcess::ProcessHandle() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(process_)); }

} // namespace standin
