// A Header line: the module's headers in memory differ from its file's; shown in the log window
// at the field (but the count of sections left out); its "header" record.
#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/pe/image_bytes.h"
#include "core/pe/module_identity.h"
#include "core/report/finding_writer.h"
#include "core/report/record_parts.h"

namespace {

bool Line(char* out, size_t capacity, const ModuleLabel&, const Finding& finding, uint32_t index) {
  if (index > 0) return false;
  const HeaderFinding& header = finding.As<HeaderFinding>();
  char module[kMaxImageText];
  CopyPrintable(module, sizeof module, header.module);
  switch (header.change) {
  case HeaderChange::Erased:
    FormatCut(out, capacity, "Header - [%s] %s: headers erased in memory", AddressText::Padded(header.address).text,
              module);
    break;
  case HeaderChange::EntryPoint:
    FormatCut(out, capacity, "Header - [%s] %s: entry point 0x%08X in memory, 0x%08X in the file",
              AddressText::Padded(header.address).text, module, header.memory, header.file);
    break;
  case HeaderChange::SectionFlags: {
    char section[9];
    CopySectionName(section, sizeof section, header.section);
    FormatCut(out, capacity, "Header - [%s] %s: section %s flags 0x%08X in memory, 0x%08X in the file",
              AddressText::Padded(header.address).text, module, section, header.memory, header.file);
    break;
  }
  case HeaderChange::MoreSectionFlags:
    FormatCut(out, capacity, "Header - %s: %u more sections with other flags in memory", module, header.file);
    break;
  case HeaderChange::FileNotImage: {
    char fields[256];
    FormatImageFields(fields, sizeof fields, header.fields, FieldNaming::Line);
    FormatCut(out, capacity,
              "Header - [%s] %s: the file is not the loaded image: the headers in memory differ in %s; nothing in "
              "it is restored",
              AddressText::Padded(header.address).text, module, fields);
    break;
  }
  }
  return true;
}

bool Shown(const ModuleLabel&, const Finding& finding, uint64_t* address) {
  const HeaderFinding& header = finding.As<HeaderFinding>();
  *address = header.address;
  return header.change != HeaderChange::MoreSectionFlags;
}

const char* HeaderChangeWord(HeaderChange change) {
  switch (change) {
  case HeaderChange::Erased: return "erased";
  case HeaderChange::EntryPoint: return "entry_point";
  case HeaderChange::SectionFlags: return "section_flags";
  case HeaderChange::MoreSectionFlags: return "more_section_flags";
  case HeaderChange::FileNotImage: return "file_not_image";
  }
  return "erased";
}

bool Record(JsonRecord& record, const RecordScope& scope, const Finding& finding) {
  const HeaderFinding& header = finding.As<HeaderFinding>();
  PutScope(record, "header", scope);
  record.Text("change", HeaderChangeWord(header.change));
  switch (header.change) {
  case HeaderChange::Erased: PutPlace(record, scope, header.address); break;
  case HeaderChange::EntryPoint:
    PutPlace(record, scope, header.address);
    record.Hex("memory", header.memory);
    record.Hex("file", header.file);
    break;
  case HeaderChange::SectionFlags:
    PutPlace(record, scope, header.address);
    record.Text("name", header.section);
    record.Hex("memory", header.memory);
    record.Hex("file", header.file);
    break;
  case HeaderChange::MoreSectionFlags: record.Number("count", header.file); break;
  case HeaderChange::FileNotImage: {
    PutPlace(record, scope, header.address);
    char fields[256];
    FormatImageFields(fields, sizeof fields, header.fields, FieldNaming::Record);
    record.Text("fields", fields);
    break;
  }
  }
  return true;
}

} // namespace

extern const FindingWriter kHeaderWriter = {Line, Shown, Record, nullptr};
