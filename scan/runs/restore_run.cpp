#include "scan/runs/restore_run.h"

#include "core/restore/restore_text.h"
#include "core/restore/restore_writes.h"
#include "host/debugger.h"
#include "scan/finding_log.h"
#include "scan/session/scan_session.h"

namespace {

constexpr char kRestoreCaption[] = "Restore";

class HostRestore : public RestoreHost {
public:
  explicit HostRestore(ScanSession& session) : session_(session) {}

  bool Read(uint64_t address, uint8_t* out, uint32_t size) override {
    return HostDebugger().ReadWhole(out, address, size);
  }

  uint32_t Write(uint64_t address, const uint8_t* bytes, uint32_t size) override {
    return static_cast<uint32_t>(HostDebugger().WriteMemory(bytes, address, size));
  }

  const char* PathOf(uint64_t base) override { return session_.Catalogue().PathOf(base); }

private:
  ScanSession& session_;
};

} // namespace

bool DebuggeePausedFor(ScanScreen& screen) {
  if (HostDebugger().Paused()) return true;
  screen.Tell(kRestoreNotPaused, kRestoreCaption);
  return false;
}

void OfferRestore(ScanScreen& screen, ScanSession& session, uint32_t pid, const RestorePlan* plan) {
  if (plan == nullptr) {
    FindingLog(ModuleLabel{pid}).Write(NoteFinding{ScanNote::RestoreNoMemory});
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
  HostRestore host(session);
  FindingLog findings(ModuleLabel{pid});
  RunRestore(*plan, host, findings);
}
