/*
 * Builds the record of how a module's comparison ended and words its closing lines. A hook walk's
 * result becomes a CompareOutcome, which the two predicates judge and FormatOutcomeLine turns into
 * text, one line per index. The wording depends on the status first and, for a comparison that
 * ran, on the scan mode as well.
 */
#include "core/walks/compare_outcome.h"

#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/base/scan_mode.h"

CompareOutcome OutcomeOf(CompareStatus status, const char* reason) {
  CompareOutcome outcome;
  outcome.status = status;
  outcome.reason = reason;
  return outcome;
}

// Differences takes the walk's total, which adds up whole instruction lengths: one changed byte in
// a five-byte instruction counts as 5. The fields found and notChecked keep their defaults, so
// they have to be filled in before IsClean can give a meaningful answer.
CompareOutcome HookSearchOutcome(const HookWalkResult& walk) {
  CompareOutcome outcome = OutcomeOf(walk.cancelled ? CompareStatus::Cancelled : CompareStatus::Compared);
  outcome.mode = ScanMode::Hook;
  outcome.differences = walk.total;
  outcome.stopped = walk.stopped;
  return outcome;
}

// NoCodeInFile counts here although IsClean rejects it: the search did run to its end, it just had
// no byte to compare.
bool RanOverModule(const CompareOutcome& outcome) {
  return outcome.status == CompareStatus::Compared || outcome.status == CompareStatus::MemoryShort ||
         outcome.status == CompareStatus::NoCodeInFile;
}

// Zero differences is not enough by itself. The walk does not count a changed byte that is 0 on
// one side, and table slots and headers are not part of its total; found stands for those, and
// notChecked for parts nobody looked at.
bool IsClean(const CompareOutcome& outcome) {
  return outcome.status == CompareStatus::Compared && outcome.differences == 0 && !outcome.stopped && !outcome.found &&
         outcome.notChecked == 0;
}

namespace {

// The ends whose line is the module's label and a text of their own.
struct FixedEnd {
  CompareStatus status;
  const char* text;
};
// A status listed here needs no case in FormatEndLine's switch, because this table is searched
// first. Only texts without numbers or a reason fit.
constexpr FixedEnd kFixedEnds[] = {
    {CompareStatus::PathTooLong, "path too long, skip"},
    {CompareStatus::FileUnreadable, "file open fail"},
    {CompareStatus::NoMemory, "memory alloc fail"},
    {CompareStatus::Changed, "changed while it was scanned, skip"},
    // No "Complete" line: no code byte was compared.
    {CompareStatus::NoCodeInFile, "the file holds no code byte to compare"},
};

// The line that ends the comparison; false for an end that has none.
bool FormatEndLine(char* out, size_t capacity, const CompareOutcome& outcome, const ModuleLabel& module) {
  const uint32_t pid = module.pid;
  const AddressText plain = AddressText::Plain(module.base);
  const char* base = plain.text;
  const char* path = module.path;
  for (const FixedEnd& end : kFixedEnds) {
    if (end.status != outcome.status) continue;
    FormatCut(out, capacity, "[pid: %d] [%s] %s, %s", pid, base, path, end.text);
    return true;
  }
  const bool hook = Includes(outcome.mode, ScanMode::Hook);
  switch (outcome.status) {
  case CompareStatus::UnknownModule:
    FormatCut(out, capacity, "[pid: %d] [%s] module unknown to the debugger, skip", pid, base);
    return true;
  case CompareStatus::FileReadShort:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, file read fail: %u of %u bytes read, skip", pid, base, path,
              outcome.delivered, outcome.wanted);
    return true;
  case CompareStatus::NotPeImage:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, not a PE image: %s", pid, base, path, outcome.reason);
    return true;
  case CompareStatus::BadPlan:
  case CompareStatus::Untrusted:
    FormatCut(out, capacity, "[pid: %d] [%s] %s, %s, skip", pid, base, path, outcome.reason);
    return true;
  case CompareStatus::Packed: FormatCut(out, capacity, "Packing, skip"); return true;
  case CompareStatus::Compared:
    // A sweep that covered the whole stretch has no closing line; only a hook search reports a
    // count.
    if (!hook) return false;
    FormatCut(out, capacity, "Complete: %d byte diff", static_cast<int>(outcome.differences));
    return true;
  case CompareStatus::MemoryShort:
    // No "Complete" line: a part not compared must never read as clean.
    if (hook)
      FormatCut(out, capacity,
                "[pid: %d] [%s] %s, memory read fail: the debugger delivered %u of %u bytes, compared the "
                "first %u: %d byte diff",
                pid, base, path, outcome.delivered, outcome.wanted, outcome.compared,
                static_cast<int>(outcome.differences));
    else
      FormatCut(out, capacity,
                "[pid: %d] [%s] %s, memory read fail: the debugger delivered %u of %u bytes, swept the first %u", pid,
                base, path, outcome.delivered, outcome.wanted, outcome.compared);
    return true;
  case CompareStatus::Fault:
    FormatCut(out, capacity, "-.- DoCompareInside Exception, code: %08x, addr: %08llx", outcome.faultCode,
              static_cast<unsigned long long>(outcome.faultAddress));
    return true;
  // A new status that is neither in kFixedEnds nor in a case above ends up here and is logged as
  // nothing.
  default: // NotRun, Cancelled
    return false;
  }
}

} // namespace

// A caller can count index up from 0 until the result is false. For a stopped hook search with
// status Compared, index 0 gives the stop line, index 1 the "Complete" line and index 2 nothing.
bool FormatOutcomeLine(char* out, size_t capacity, const CompareOutcome& outcome, const ModuleLabel& module,
                       uint32_t index) {
  // Leaves the empty text behind for every path that finds no line to write.
  if (capacity > 0) out[0] = '\0';
  const bool compared = outcome.status == CompareStatus::Compared || outcome.status == CompareStatus::MemoryShort;
  // The stop line comes before the line that ends the comparison.
  if (compared && outcome.stopped) {
    if (index == 0) return FormatCut(out, capacity, "too many diff !! compare stop.") > 0;
    // Takes the stop line out of the count, so the closing line is index 0 below whether or not
    // the search was stopped.
    --index;
  }
  return index == 0 && FormatEndLine(out, capacity, outcome, module);
}
