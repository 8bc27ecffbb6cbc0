// The table of the kinds' writers, one row a kind, in FindingKind's order; and the look-ups
// through it.
#include "core/report/finding_text.h"
#include "core/report/finding_writer.h"

extern const FindingWriter kOutcomeWriter;
extern const FindingWriter kDiffWriter;
extern const FindingWriter kHookWriter;
extern const FindingWriter kZeroWriter;
extern const FindingWriter kSectionWriter;
extern const FindingWriter kIatWriter;
extern const FindingWriter kEatWriter;
extern const FindingWriter kXorWriter;
extern const FindingWriter kHeaderWriter;
extern const FindingWriter kRestoredWriter;
extern const FindingWriter kRestoreWriter;
extern const FindingWriter kSummaryWriter;
extern const FindingWriter kMemoryWriter;
extern const FindingWriter kNoteWriter;
extern const FindingWriter kNotWrittenWriter;

namespace {

const FindingWriter* const kWriters[] = {
    &kOutcomeWriter,    // Outcome
    &kDiffWriter,       // Diff
    &kHookWriter,       // Hook
    &kZeroWriter,       // Zero
    &kSectionWriter,    // Section
    &kIatWriter,        // Iat
    &kEatWriter,        // Eat
    &kXorWriter,        // Xor
    &kHeaderWriter,     // Header
    &kRestoredWriter,   // Restored
    &kRestoreWriter,    // Restore
    &kSummaryWriter,    // Summary
    &kMemoryWriter,     // Memory
    &kNoteWriter,       // Note
    &kNotWrittenWriter, // NotWritten
};
static_assert(sizeof kWriters / sizeof kWriters[0] == kFindingKindCount, "one writer a kind");

} // namespace

const FindingWriter& FindingWriterOf(FindingKind kind) { return *kWriters[static_cast<size_t>(kind)]; }

bool FormatFindingLine(char* out, size_t capacity, const ModuleLabel& module, const Finding& finding, uint32_t index) {
  if (capacity > 0) out[0] = '\0';
  return FindingWriterOf(finding.kind).line(out, capacity, module, finding, index);
}

bool ShownInLogWindow(const ModuleLabel& module, const Finding& finding, uint64_t* address) {
  const FindingWriter& writer = FindingWriterOf(finding.kind);
  return writer.shown != nullptr && writer.shown(module, finding, address);
}

bool WrittenToLog(const Finding& finding) {
  const FindingWriter& writer = FindingWriterOf(finding.kind);
  return writer.logged == nullptr || writer.logged(finding);
}

size_t FormatFindingRecord(char* out, size_t capacity, const RecordScope& scope, const Finding& finding) {
  const FindingWriter& writer = FindingWriterOf(finding.kind);
  JsonRecord record(out, capacity);
  if (writer.record == nullptr || !writer.record(record, scope, finding)) {
    if (capacity > 0) out[0] = '\0';
    return 0;
  }
  return record.Finish();
}
