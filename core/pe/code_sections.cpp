#include "core/pe/code_sections.h"

#include <cstring>

#include "core/base/address_text.h"
#include "core/base/code_width.h"
#include "core/base/line_text.h"

CodeSection PlanCodeSection(ByteView file, const PeHeaders& headers, uint32_t index, uint64_t base) {
  CodeSection out;
  SectionHeader section;
  if (index == 0 || !ReadSectionHeader(file, headers, index, &section) ||
      (section.characteristics & kSectionExecute) == 0) {
    return out;
  }
  std::memcpy(out.name, section.name, sizeof out.name);
  out.address = AddressPlus(base, section.virtualAddress);
  if (section.characteristics & kSectionWrite) {
    out.kind = CodeSectionKind::ExecutableWritable;
    return out;
  }
  out.planStatus = PlanSectionStretch(headers, section, base, file.size, &out.plan);
  out.kind = out.planStatus == PlanStatus::Ok ? CodeSectionKind::Compared : CodeSectionKind::NotPlanned;
  return out;
}

size_t FormatCodeSectionLine(char* out, size_t capacity, const CodeSection& section) {
  char name[sizeof section.name];
  CopySectionName(name, sizeof name, section.name);
  switch (section.kind) {
  case CodeSectionKind::NotCode: break;
  case CodeSectionKind::Compared:
    return FormatCut(out, capacity, "[section %s] [%s] %u bytes", name, AddressText::Padded(section.address).text,
                     section.plan.fileLength);
  case CodeSectionKind::ExecutableWritable:
    return FormatCut(out, capacity, "[section %s] [%s] executable and writable, not compared", name,
                     AddressText::Padded(section.address).text);
  case CodeSectionKind::NotPlanned:
    // PlanStatusText speaks of the first section, where the same status ends the module's scan.
    return FormatCut(out, capacity, "[section %s] [%s] %s, not compared", name,
                     AddressText::Padded(section.address).text,
                     section.planStatus == PlanStatus::IatTooLarge ? "IAT larger than the section"
                                                                   : PlanStatusText(section.planStatus));
  }
  if (capacity > 0) out[0] = '\0';
  return 0;
}
