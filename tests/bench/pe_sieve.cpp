#include "tests/bench/pe_sieve.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

PeSieve::PeSieve(const char* dll) : dll_(LoadLibraryA(dll)) {
  if (dll_ != nullptr)
    scan_ = reinterpret_cast<decltype(scan_)>(reinterpret_cast<void*>(GetProcAddress(dll_, "PESieve_scan_ex")));
}

PeSieve::~PeSieve() {
  if (dll_ != nullptr) FreeLibrary(dll_);
}

PEsieve_report PeSieve::Scan(uint32_t pid, bool importTable) {
  PEsieve_params params = {};
  params.pid = pid;
  params.quiet = true;
  params.out_filter = pesieve::OUT_NO_DIR;
  params.iat = importTable ? kImportTableScan : pesieve::PE_IATS_NONE;
  size_t needed = 0;
  return scan_(&params, pesieve::REPORT_SCANNED, report_.data(), report_.size(), &needed);
}

namespace {

void PrintCounts(const char* scan, unsigned scanned, unsigned patched, unsigned iatHooked, unsigned errors) {
  std::printf("pe-sieve, %s: %u scanned, %u patched, %u with IAT hooks, %u errors\n", scan, scanned, patched,
              iatHooked, errors);
}

// The first number after "key" in json, 0 without one.
unsigned JsonNumber(const std::string& json, const char* key) {
  const size_t at = json.find(std::string("\"") + key + "\"");
  if (at == std::string::npos) return 0;
  const size_t colon = json.find(':', at);
  return colon == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(json.c_str() + colon + 1, nullptr, 10));
}

} // namespace

void PrintPeSieveReport(const char* scan, const PEsieve_report& report) {
  PrintCounts(scan, static_cast<unsigned>(report.scanned), static_cast<unsigned>(report.patched),
              static_cast<unsigned>(report.iat_hooked), static_cast<unsigned>(report.errors));
}

void PrintPeSieveSummary(const char* scan, const std::string& json) {
  // "scanned" holds "total", then "modified" its own "total" and the kinds.
  PrintCounts(scan, JsonNumber(json, "total"), JsonNumber(json, "patched"), JsonNumber(json, "iat_hooked"),
              JsonNumber(json, "errors"));
}

std::string PeSieveCommand(const char* program, uint32_t pid, bool importTable, bool json) {
  std::string line = std::string("\"") + program + "\" /pid " + std::to_string(pid) + " /quiet /ofilter " +
                     std::to_string(pesieve::OUT_NO_DIR);
  if (importTable) line += " /iat " + std::to_string(kImportTableScan);
  if (json) line += " /json";
  return line;
}

int RunProgram(const std::string& commandLine, std::string* output) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE reader = nullptr;
  HANDLE writer = nothing;
  if (output != nullptr) CreatePipe(&reader, &writer, &inherited, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = writer;
  startup.hStdError = nothing;
  PROCESS_INFORMATION process = {};
  std::string line = commandLine;
  const BOOL started =
      CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  if (output != nullptr) {
    CloseHandle(writer);
    char chunk[4096];
    DWORD read = 0;
    while (started && ReadFile(reader, chunk, sizeof chunk, &read, nullptr) && read > 0) output->append(chunk, read);
    CloseHandle(reader);
  }
  CloseHandle(nothing);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

} // namespace bench
