/*
 * Holds how a module's comparison ended as one value and turns it into log lines.
 * HookSearchOutcome builds that value from a walk's result by way of OutcomeOf, IsClean judges it,
 * and LogCompareOutcome chooses the wording from its status and mode.
 */
#include "compare_outcome.h"

#include "scan_mode.h"

CompareOutcome OutcomeOf(CompareStatus status, const char* reason) {
  CompareOutcome outcome;
  outcome.status = status;
  outcome.reason = reason;
  return outcome;
}

CompareOutcome HookSearchOutcome(const HookWalkResult& walk) {
  // A cancelled walk keeps its count and stop flag, but its status makes the logger write nothing
  // and IsClean answer false.
  CompareOutcome outcome = OutcomeOf(walk.cancelled ? CompareStatus::Cancelled : CompareStatus::Compared);
  // Without this bit the logger would leave out the byte count.
  outcome.mode = SCAN_HOOK;
  outcome.differences = walk.total;
  outcome.stopped = walk.stopped;
  return outcome;
}

// Zero differences are not enough: a stopped comparison or a MemoryShort status gives false as
// well.
bool IsClean(const CompareOutcome& outcome) {
  return outcome.status == CompareStatus::Compared && outcome.differences == 0 && !outcome.stopped;
}

void LogCompareOutcome(const CompareOutcome& outcome, const ModuleLabel& module, LineLog& log) {
  const uint32_t pid = module.pid;
  const uint32_t base = module.base;
  const char* path = module.path;
  const bool hook = (outcome.mode & SCAN_HOOK) != 0;
  switch (outcome.status) {
  case CompareStatus::NotRun:
  case CompareStatus::Cancelled:
    break;
  case CompareStatus::UnknownModule:
    log.Log("[pid: %d] [0x%X] module unknown to the debugger, skip", pid, base);
    break;
  case CompareStatus::PathTooLong:
    log.Log("[pid: %d] [0x%X] %s, path too long, skip", pid, base, path);
    break;
  case CompareStatus::FileUnreadable:
    log.Log("[pid: %d] [0x%X] %s, file open fail", pid, base, path);
    break;
  case CompareStatus::FileReadShort:
    log.Log("[pid: %d] [0x%X] %s, file read fail: %u of %u bytes read, skip", pid, base, path,
            outcome.delivered, outcome.wanted);
    break;
  case CompareStatus::NoMemory:
    log.Log("[pid: %d] [0x%X] %s, memory alloc fail", pid, base, path);
    break;
  case CompareStatus::NotPeImage:
    log.Log("[pid: %d] [0x%X] %s, not a PE image: %s", pid, base, path, outcome.reason);
    break;
  // These two statuses differ in the log only by reason, so it has to explain the skip by itself.
  case CompareStatus::BadPlan:
  case CompareStatus::Untrusted:
    log.Log("[pid: %d] [0x%X] %s, %s, skip", pid, base, path, outcome.reason);
    break;
  case CompareStatus::Changed:
    log.Log("[pid: %d] [0x%X] %s, changed while it was scanned, skip", pid, base, path);
    break;
  case CompareStatus::Packed:
    log.Log("Packing, skip");
    break;
  case CompareStatus::Compared:
    // The stop line is written in either mode, the count only for a hook search. A hook search
    // stopped at 500 differences therefore logs two lines, a stopped sweep one, and a sweep that
    // ran to its end none.
    if (outcome.stopped) log.Log("too many diff !! compare stop.");
    if (hook) log.Log("Complete: %d byte diff", static_cast<int>(outcome.differences));
    break;
  case CompareStatus::MemoryShort:
    if (outcome.stopped) log.Log("too many diff !! compare stop.");
    // No "Complete" line: a part not compared must never read as clean.
    if (hook)
      log.Log("[pid: %d] [0x%X] %s, memory read fail: the debugger delivered %u of %u bytes, compared the "
              "first %u: %d byte diff",
              pid, base, path, outcome.delivered, outcome.wanted, outcome.compared,
              static_cast<int>(outcome.differences));
    else
      log.Log("[pid: %d] [0x%X] %s, memory read fail: the debugger delivered %u of %u bytes, swept the first %u",
              pid, base, path, outcome.delivered, outcome.wanted, outcome.compared);
    break;
  case CompareStatus::Fault:
    log.Log("-.- DoCompareInside Exception, code: %08x, addr: %08x", outcome.faultCode, outcome.faultAddress);
    break;
  }
}
