#include "scan/restore_run.h"

#include <cstdarg>
#include <cstdio>

#include "log/log_file.h"
#include "host/host_calls.h"
#include "scan/host_walk.h"
#include "log/keep_record.h"
#include "core/report_records.h"
#include "core/restore_text.h"
#include "core/restore_writes.h"
#include "scan/scan_session.h"

namespace {

constexpr char kRestoreCaption[] = "Restore";
// The host keeps its own breakpoints and analysis right, and shows no box of its own.
constexpr int kWriteMode = host_abi::kWriteRestore | host_abi::kWriteSilent | host_abi::kWriteDropAnalysis;

class HostRestore : public RestoreHost {
public:
  HostRestore(ScanSession& session, uint32_t pid) : session_(session), pid_(pid) {}

  uint32_t Write(uint32_t address, const uint8_t* bytes, uint32_t size) override {
    return CallWriteMemory(bytes, address, size, kWriteMode);
  }

  void Restored(const RestorePlan& plan, const RestoreWrite& write, uint32_t written) override {
    KeepRecord(FormatRestoredRecord, RecordScope{LocalTime(), {pid_, write.base, session_.PathOf(write.base)}, ""},
               plan, write, written);
  }

  // The closing line: in the log window too, as the places' lines are.
  void Log(const char* format, ...) override {
    char line[kRestoreLineSize];
    va_list values;
    va_start(values, format);
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    lines_.Finding(0, line);
  }

  void Finding(uint32_t address, const char* line) override { lines_.Finding(address, line); }

private:
  ScanSession& session_;
  uint32_t pid_;
  ScanLogLines lines_;
};

} // namespace

bool DebuggeePausedFor(ScanScreen& screen) {
  if (CallGetStatus() == host_abi::kStatusStopped) return true;
  screen.Tell(kRestoreNotPaused, kRestoreCaption);
  return false;
}

void OfferRestore(ScanScreen& screen, ScanSession& session, uint32_t pid, const RestorePlan* plan) {
  if (plan == nullptr) {
    g_log.Print("Restore - memory alloc fail, nothing written");
    return;
  }
  const RestoreCounts counts = CountRestorePlan(*plan);
  if (counts.places == 0) {
    screen.Tell(kRestoreNothingFound, kRestoreCaption);
    return;
  }
  char question[256];
  FormatRestoreQuestion(question, sizeof question, counts);
  if (!screen.Ask(question, kRestoreCaption) || !DebuggeePausedFor(screen)) return;
  HostRestore host(session, pid);
  const RestoreTotals totals = RunRestore(*plan, host);
  KeepRecord(FormatRestoreRecord, LocalTime(), pid, totals);
}
