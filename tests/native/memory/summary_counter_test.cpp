// The Summary's counts as they come from the findings that pass: which findings count for what,
// and that every finding goes on, in order.
#include "core/memory/summary_counter.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/walks/compare_outcome.h"
#include "tests/support/recording_sink.h"

namespace {

// The totals one case expects. Rows fill it by position, so the order of the fields matters;
// skipped comes last with a default, so that rows which skip nothing can give five numbers.
struct Counts {
  uint32_t modules, withChanges, hooks, outside, memory;
  uint32_t skipped = 0;
};

bool operator==(const Counts& a, const Counts& b) {
  return a.modules == b.modules && a.withChanges == b.withChanges && a.hooks == b.hooks && a.outside == b.outside &&
         a.memory == b.memory && a.skipped == b.skipped;
}

// Starts from what OutcomeOf gives for the status, then sets found on its own. That allows pairs
// such as Untrusted or Packed with found true, which must still add nothing to modules or
// withChanges.
CompareOutcome Outcome(CompareStatus status, bool found) {
  CompareOutcome outcome = OutcomeOf(status);
  outcome.mode = ScanMode::Hook;
  outcome.found = found;
  return outcome;
}

HookFinding Hook(bool hasDestination, bool outside) {
  HookFinding hook;
  hook.hasDestination = hasDestination;
  hook.outside = outside;
  return hook;
}

// An entry that was read. Its destination decides whether it counts as a hook: Entry(false, false)
// adds nothing, whereas a HookFinding without a destination still adds one.
TableFinding Entry(bool hasDestination, bool outside) {
  TableFinding entry;
  entry.hasEntry = true;
  entry.hasDestination = hasDestination;
  entry.outside = outside;
  return entry;
}

MemoryFinding Place() {
  MemoryFinding place;
  place.hasPlace = true;
  place.size = 0x1000;
  return place;
}

// The number to add is taken from the more field; the reason is text only. hasPlace stays unset,
// so the line does not count as a place of its own.
MemoryFinding More(uint32_t more) {
  MemoryFinding line;
  line.reason = "70 more regions outside every module";
  line.more = more;
  return line;
}

// Each write function runs twice, once into the counter and once into a plain sink, so it must
// build its findings anew and keep no state between calls.
struct Case {
  const char* name;
  std::function<void(FindingSink&)> write;
  Counts expected;
};

TEST(SummaryCounter, CountsWhatEachFindingAddsToTheSummary) {
  const std::vector<Case> cases = {
      {"a module compared clean",
       [](FindingSink& s) { s.Write(Outcome(CompareStatus::Compared, false)); },
       {1, 0, 0, 0, 0}},
      {"a module read short with a change",
       [](FindingSink& s) { s.Write(Outcome(CompareStatus::MemoryShort, true)); },
       {1, 1, 0, 0, 0}},
      {"a file of headers only",
       [](FindingSink& s) { s.Write(Outcome(CompareStatus::NoCodeInFile, false)); },
       {1, 0, 0, 0, 0}},
      {"a module skipped as not what it claims",
       [](FindingSink& s) { s.Write(Outcome(CompareStatus::Untrusted, true)); },
       {0, 0, 0, 0, 0, 1}},
      {"a packed module", [](FindingSink& s) { s.Write(Outcome(CompareStatus::Packed, true)); }, {0, 0, 0, 0, 0}},
      {"a hook into a module", [](FindingSink& s) { s.Write(Hook(true, false)); }, {0, 0, 1, 0, 0}},
      {"a hook outside every module", [](FindingSink& s) { s.Write(Hook(true, true)); }, {0, 0, 1, 1, 0}},
      {"a hook of no destination", [](FindingSink& s) { s.Write(Hook(false, false)); }, {0, 0, 1, 0, 0}},
      {"a redirected slot", [](FindingSink& s) { s.Write(Finding::Iat(Entry(true, true))); }, {0, 0, 1, 1, 0}},
      {"a slot not checked", [](FindingSink& s) { s.Write(Finding::Iat(Entry(false, false))); }, {0, 0, 0, 0, 0}},
      {"a changed export entry", [](FindingSink& s) { s.Write(Finding::Eat(Entry(true, false))); }, {0, 0, 1, 0, 0}},
      {"an export table not read", [](FindingSink& s) { s.Write(Finding::Eat(TableFinding{})); }, {0, 0, 0, 0, 0}},
      {"a header change", [](FindingSink& s) { s.Write(HeaderFinding{}); }, {0, 0, 0, 0, 0}},
      {"a place of memory outside every module", [](FindingSink& s) { s.Write(Place()); }, {0, 0, 0, 0, 1}},
      {"the line that counts the places beyond the listed ones",
       [](FindingSink& s) { s.Write(More(70)); },
       {0, 0, 0, 0, 70}},
      {"a walk that could not be made", [](FindingSink& s) { s.Write(MemoryFinding{}); }, {0, 0, 0, 0, 0}},
      {"a module with two hooks, one outside",
       [](FindingSink& s) {
         // The first hook makes hooks 1 and outside 1, the redirected slot makes hooks 2, and the
         // outcome adds one module with changes, however many hooks it had.
         s.Write(Hook(true, true));
         s.Write(Finding::Iat(Entry(true, false)));
         s.Write(Outcome(CompareStatus::Compared, true));
       },
       {1, 1, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    RecordingSink next;
    // Receives the same findings without the counter between, which gives the record that next has
    // to match.
    RecordingSink direct;
    HookSearchCounts counts;
    SummaryCounter counter(counts, next);
    c.write(counter);
    c.write(direct);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ((Counts{counts.modules, counts.withChanges, counts.hooks, counts.outside, counts.memory, counts.skipped}),
              c.expected)
        << c.name;
    // Every finding goes on as it came.
    EXPECT_EQ(next.kinds, direct.kinds) << c.name;
    // Comparing whole sequences catches a finding that was dropped, doubled or moved, not only a
    // wrong number of them.
    EXPECT_EQ(next.lines, direct.lines) << c.name;
  }
}

} // namespace
