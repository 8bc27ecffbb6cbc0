#include "table_lines.h"

#include "line_text.h"

namespace {

// One outside text, kept to one line.
struct Printable {
  // Copies into its own buffer, so a temporary made in a FormatCut call keeps its text until that
  // call has returned. The pointer must not be kept longer.
  explicit Printable(const char* text) { CopyPrintable(text_, sizeof text_, text); }
  const char* operator*() const { return text_; }

private:
  char text_[kMaxImageText];
};

} // namespace

size_t FormatImportName(char* out, size_t capacity, const char* module, const ImportSlot& slot) {
  // The name is looked at only for an import by name; one by ordinal has its number to show even
  // if the name is empty.
  if (!slot.byOrdinal && slot.name[0] == '\0') return FormatCut(out, capacity, "%s", *Printable(module));
  if (slot.byOrdinal) return FormatCut(out, capacity, "%s!#%u", *Printable(module), slot.ordinal);
  return FormatCut(out, capacity, "%s!%s", *Printable(module), *Printable(slot.name));
}

size_t FormatIatLine(char* out, size_t capacity, uint32_t slotAddress, const char* module,
                     const ImportSlot& slot, uint32_t destination, const char* destinationText) {
  char name[kTableLineCapacity];
  FormatImportName(name, sizeof name, module, slot);
  return FormatCut(out, capacity, "Iat - [0x%08X] %s -> [0x%08X] %s", slotAddress, name,
                   destination, *Printable(destinationText));
}

size_t FormatIatNotCheckedLine(char* out, size_t capacity, uint32_t slotAddress, const char* module,
                               const ImportSlot& slot, const char* reason) {
  char name[kTableLineCapacity];
  FormatImportName(name, sizeof name, module, slot);
  return FormatCut(out, capacity, "Iat - [0x%08X] %s: %s, not checked", slotAddress, name, reason);
}

size_t FormatImportProblemLine(char* out, size_t capacity, uint32_t index, const char* module,
                               const char* reason) {
  if (module[0] == '\0') return FormatCut(out, capacity, "Iat - import %u: %s", index, reason);
  return FormatCut(out, capacity, "Iat - import %u (%s): %s", index, *Printable(module), reason);
}

size_t FormatExportName(char* out, size_t capacity, const char* module, const ExportEntry* entry, uint32_t ordinal) {
  if (entry != nullptr && entry->name != nullptr)
    return FormatCut(out, capacity, "%s!%s", *Printable(module), *Printable(entry->name));
  return FormatCut(out, capacity, "%s!#%u", *Printable(module), ordinal);
}

size_t FormatEatLine(char* out, size_t capacity, uint32_t entryAddress, const char* module,
                     const ExportEntry* entry, uint32_t ordinal, uint32_t destination,
                     const char* destinationText) {
  char name[kTableLineCapacity];
  FormatExportName(name, sizeof name, module, entry, ordinal);
  return FormatCut(out, capacity, "Eat - [0x%08X] %s -> [0x%08X] %s", entryAddress, name, destination,
                   *Printable(destinationText));
}

size_t FormatEatProblemLine(char* out, size_t capacity, const char* module, const char* reason) {
  return FormatCut(out, capacity, "Eat - %s: %s", *Printable(module), reason);
}
