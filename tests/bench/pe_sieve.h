// pe-sieve, the peer the all-modules search is timed against, driven as its README asks for a fair
// comparison: its DLL's scan in this process, quiet, nothing written; and its program, whose start
// the caller measures with a trivial program's and subtracts.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pe_sieve_api.h"

namespace bench {

// Its import-table scan as the plug-in checks the slots: every slot, unfiltered.
constexpr pesieve::t_iat_scan_mode kImportTableScan = pesieve::PE_IATS_UNFILTERED;

// pe-sieve's scan of a process, in this process, from its DLL.
class PeSieve {
public:
  explicit PeSieve(const char* dll);
  ~PeSieve();
  PeSieve(const PeSieve&) = delete;
  PeSieve& operator=(const PeSieve&) = delete;

  bool Loaded() const { return scan_ != nullptr; }

  // Its default scan of pid, or with its import-table scan on: quiet, its report made into a
  // buffer, nothing written to disk.
  PEsieve_report Scan(uint32_t pid, bool importTable);

private:
  HMODULE dll_;
  decltype(&PESieve_scan_ex) scan_ = nullptr;
  std::vector<char> report_ = std::vector<char>(1 << 22);
};

void PrintPeSieveReport(const char* scan, const PEsieve_report& report);

// pe-sieve's program on pid, quiet, nothing written; with its import-table scan, or its JSON
// summary on its output.
std::string PeSieveCommand(const char* program, uint32_t pid, bool importTable, bool json = false);

// Runs the command line, its output (when asked for) read whole; its exit code, or -1 when it
// does not start.
int RunProgram(const std::string& commandLine, std::string* output = nullptr);

// The same line as PrintPeSieveReport's from the program's JSON summary.
void PrintPeSieveSummary(const char* scan, const std::string& json);

} // namespace bench
