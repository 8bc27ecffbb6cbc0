#include "restore_run.h"

#include <cstdarg>

#include "log/log_file.h"
#include "plugin/host_calls.h"
#include "scan/host_walk.h"
#include "scan/keep_record.h"
#include "scan/report_records.h"
#include "scan/restore_text.h"

namespace {

constexpr char kRestoreCaption[] = "Restore";
// The host keeps its own breakpoints and analysis right, and shows no box of its own.
constexpr int kWriteMode = host_abi::kWriteRestore | host_abi::kWriteSilent | host_abi::kWriteDropAnalysis;

class HostRestore : public RestoreHost {
public:
  explicit HostRestore(uint32_t pid) : pid_(pid) {}

  uint32_t Write(uint32_t address, const uint8_t* bytes, uint32_t size) override {
    return CallWriteMemory(bytes, address, size, kWriteMode);
  }

  void Restored(const RestorePlan& plan, const RestoreWrite& write, uint32_t written) override {
    KeepRecord(FormatRestoredRecord, RecordScope{LocalTime(), {pid_, write.base, ""}, ""}, plan, write, written);
  }

  void Log(const char* format, ...) override {
    va_list values;
    va_start(values, format);
    g_log.PrintV(format, values);
    va_end(values);
  }

  void Finding(uint32_t address, const char* line) override { lines_.Finding(address, line); }

private:
  uint32_t pid_;
  ScanLogLines lines_;
};

} // namespace

bool DebuggeePausedFor(HWND owner) {
  if (CallGetStatus() == host_abi::kStatusStopped) return true;
  MessageBoxA(owner, kRestoreNotPaused, kRestoreCaption, MB_OK);
  return false;
}

void OfferRestore(HWND owner, uint32_t pid, const RestorePlan* plan) {
  if (plan == nullptr) {
    g_log.Print("Restore - memory alloc fail, nothing written");
    return;
  }
  const RestoreCounts counts = CountRestorePlan(*plan);
  if (counts.places == 0) {
    MessageBoxA(owner, kRestoreNothingFound, kRestoreCaption, MB_OK);
    return;
  }
  char question[256];
  FormatRestoreQuestion(question, sizeof question, counts);
  if (MessageBoxA(owner, question, kRestoreCaption, MB_YESNO) != IDYES || !DebuggeePausedFor(owner)) return;
  HostRestore host(pid);
  const RestoreTotals totals = RunRestore(*plan, host);
  KeepRecord(FormatRestoreRecord, LocalTime(), pid, totals);
}
