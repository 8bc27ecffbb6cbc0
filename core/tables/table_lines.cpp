/*
 * Turns the findings of the import and export table checks into single log lines. A slot or entry
 * first gets its display name from FormatImportName or FormatExportName; that name travels in the
 * finding's function field to a line formatter, which picks the wording from the finding's flags.
 */
#include "core/tables/table_lines.h"

#include "core/base/address_text.h"
#include "core/base/line_text.h"

namespace {

// One outside text, kept to one line.
struct Printable {
  explicit Printable(const char* text) { CopyPrintable(text_, sizeof text_, text); }
  // The pointer leads into this object, so a temporary Printable lasts just long enough for the
  // FormatCut call it is an argument of.
  const char* operator*() const { return text_; }

private:
  char text_[kMaxImageText];
};

} // namespace

size_t FormatImportName(char* out, size_t capacity, const char* module, const ImportSlot& slot) {
  // A failed ReadImportSlot leaves byOrdinal false and the name empty. Without this test such a
  // slot would print as the module and a bare "!".
  if (!slot.byOrdinal && slot.name[0] == '\0') return FormatCut(out, capacity, "%s", *Printable(module));
  if (slot.byOrdinal) return FormatCut(out, capacity, "%s!#%u", *Printable(module), slot.ordinal);
  return FormatCut(out, capacity, "%s!%s", *Printable(module), *Printable(slot.name));
}

size_t FormatExportName(char* out, size_t capacity, const char* module, const ExportEntry* entry, uint32_t ordinal) {
  if (entry != nullptr && entry->name != nullptr)
    return FormatCut(out, capacity, "%s!%s", *Printable(module), *Printable(entry->name));
  return FormatCut(out, capacity, "%s!#%u", *Printable(module), ordinal);
}

size_t FormatIatLine(char* out, size_t capacity, const TableFinding& finding) {
  if (!finding.hasEntry) {
    // Tested before the import forms: function holds the module's name here too, but the import
    // index has no meaning for a whole table.
    if (finding.wholeTable)
      return FormatCut(out, capacity, "Iat - %s: %s", *Printable(finding.function), finding.reason);
    if (finding.function[0] == '\0')
      return FormatCut(out, capacity, "Iat - import %u: %s", finding.import, finding.reason);
    return FormatCut(out, capacity, "Iat - import %u (%s): %s", finding.import, *Printable(finding.function),
                     finding.reason);
  }
  // With an entry, function was already made printable by FormatImportName, so it is written as it
  // stands.
  if (!finding.hasDestination)
    return FormatCut(out, capacity, "Iat - [%s] %s: %s, not checked", AddressText::Padded(finding.address).text,
                     finding.function, finding.reason);
  return FormatCut(out, capacity, "Iat - [%s] %s -> [%s] %s", AddressText::Padded(finding.address).text,
                   finding.function, AddressText::Padded(finding.destination).text, *Printable(finding.owner));
}

size_t FormatEatLine(char* out, size_t capacity, const TableFinding& finding) {
  if (!finding.hasEntry) return FormatCut(out, capacity, "Eat - %s: %s", *Printable(finding.function), finding.reason);
  return FormatCut(out, capacity, "Eat - [%s] %s -> [%s] %s", AddressText::Padded(finding.address).text,
                   finding.function, AddressText::Padded(finding.destination).text, *Printable(finding.owner));
}
