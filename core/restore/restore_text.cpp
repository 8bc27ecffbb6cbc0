#include "core/restore/restore_text.h"

#include "core/base/address_text.h"
#include "core/base/line_text.h"

namespace {

// "E9 5B 36 38 9D": the first kRestoreShownBytes, and " ..." when there are more.
constexpr size_t kByteListSize = kRestoreShownBytes * 3 + 5;

void FormatByteList(char (&out)[kByteListSize], const uint8_t* bytes, uint32_t length) {
  const char hex[] = "0123456789ABCDEF";
  const uint32_t shown = length < kRestoreShownBytes ? length : kRestoreShownBytes;
  size_t used = 0;
  for (uint32_t i = 0; i < shown; ++i) {
    if (i > 0) out[used++] = ' ';
    out[used++] = hex[bytes[i] >> 4];
    out[used++] = hex[bytes[i] & 0xF];
  }
  for (const char* more = shown < length ? " ..." : ""; *more != '\0'; ++more) out[used++] = *more;
  out[used] = '\0';
}

const char* TargetText(RestoreTarget target) {
  switch (target) {
  case RestoreTarget::Code: return "";
  case RestoreTarget::ImportSlot: return "import slot, ";
  case RestoreTarget::ExportEntry: return "export entry, ";
  }
  return "";
}

} // namespace

void FormatRestoreLine(char* out, size_t capacity, RestoreTarget target, uint64_t address, uint32_t length,
                       const uint8_t* before, const uint8_t* after, uint32_t written, bool changed) {
  if (capacity == 0) return;
  char from[kByteListSize];
  char to[kByteListSize];
  FormatByteList(from, before, length);
  FormatByteList(to, after, length);
  const char* size = Plural(length, "byte", "bytes");
  if (changed)
    FormatCut(out, capacity, "Restore fail - [%s] %s%u %s: %s -> %s, changed since the search, not written",
              AddressText::Padded(address).text, TargetText(target), length, size, from, to);
  else if (written >= length)
    FormatCut(out, capacity, "Restored - [%s] %s%u %s: %s -> %s", AddressText::Padded(address).text, TargetText(target),
              length, size, from, to);
  else
    FormatCut(out, capacity, "Restore fail - [%s] %s%u %s: %s -> %s, the debugger wrote %u of %u",
              AddressText::Padded(address).text, TargetText(target), length, size, from, to, written, length);
}

void FormatRestoreDoneLine(char* out, size_t capacity, const RestoreTotals& totals) {
  if (capacity == 0) return;
  char leftOut[32] = "";
  if (totals.leftOut > 0) FormatCut(leftOut, sizeof leftOut, ", %u left out", totals.leftOut);
  FormatCut(out, capacity, "Restore - %u %s, %u %s in %u %s written, %u failed%s", totals.places,
            Plural(totals.places, "place", "places"), totals.bytes, Plural(totals.bytes, "byte", "bytes"),
            totals.modules, Plural(totals.modules, "module", "modules"), totals.failed, leftOut);
}

void FormatRestoreQuestion(char* out, size_t capacity, const RestoreCounts& counts) {
  if (capacity == 0) return;
  char leftOut[48] = "";
  if (counts.leftOut > 0)
    FormatCut(leftOut, sizeof leftOut, " %u more %s left out.", counts.leftOut,
              Plural(counts.leftOut, "place is", "places are"));
  FormatCut(out, capacity, "Write the file's bytes back over %u changed %s (%u %s) in %u %s?%s", counts.places,
            Plural(counts.places, "place", "places"), counts.bytes, Plural(counts.bytes, "byte", "bytes"),
            counts.modules, Plural(counts.modules, "module", "modules"), leftOut);
}
