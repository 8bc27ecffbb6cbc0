/*
 * Writes an import directory in two passes over the modules. The first only hands out RVAs, since
 * descriptors and table entries point forward to parts that come later; the second fills in the
 * bytes through Offset. Both passes must visit modules and functions in the same order, because
 * the second finds its addresses by position in the layout's lists.
 */
#include "tests/support/import_builder.h"

#include "tests/support/pe_builder.h"

namespace {

void PutText(std::vector<uint8_t>& image, uint32_t offset, const std::string& text) {
  if (image.size() < offset + text.size() + 1) image.resize(offset + text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) image[offset + i] = static_cast<uint8_t>(text[i]);
  image[offset + text.size()] = 0;
}

} // namespace

ImportLayout ImportBuilder::Write(std::vector<uint8_t>& image, uint32_t rva, uint32_t fileOffset) const {
  ImportLayout layout;
  layout.directoryRva = rva;
  layout.fileOffset = fileOffset;
  // 20 bytes a descriptor, plus the terminator: one module at RVA 0x2000 puts its lookup table at
  // 0x2028.
  uint32_t at = rva + 20 * static_cast<uint32_t>(modules_.size() + 1);
  for (const PendingModule& module : modules_) {
    // The extra slot is the closing zero. Two imports with 4-byte slots take 12 bytes, so a lookup
    // table at 0x2028 has its IAT at 0x2034.
    const uint32_t tableSize = slotSize_ * static_cast<uint32_t>(module.imports.size() + 1);
    layout.lookupRvas.push_back(at);
    layout.iatRvas.push_back(at + tableSize);
    at += 2 * tableSize;
  }
  for (const PendingModule& module : modules_) {
    for (const TestImport& import : module.imports) {
      // The 0 for an ordinal keeps this list in step with the running function index of the second
      // pass.
      layout.hintNameRvas.push_back(import.byOrdinal ? 0 : at);
      // Hint, name and closing zero, rounded up to an even length: a name of 4 letters takes 8
      // bytes (one of padding), and so does one of 5.
      if (!import.byOrdinal) at += (2 + static_cast<uint32_t>(import.name.size()) + 2) & ~1u;
    }
  }
  for (const PendingModule& module : modules_) {
    layout.moduleNameRvas.push_back(at);
    at += static_cast<uint32_t>(module.name.size()) + 1;
  }
  layout.end = at;

  // The terminating descriptor and the tables' closing zeros.
  if (image.size() < layout.Offset(at)) image.resize(layout.Offset(at));
  // Growing zeroes only new bytes; whatever the image already held in this stretch must be cleared
  // too, as the terminators are not written again.
  for (uint32_t b = rva; b < at; ++b) image[layout.Offset(b)] = 0;
  size_t function = 0;
  for (size_t m = 0; m < modules_.size(); ++m) {
    const PendingModule& module = modules_[m];
    const uint32_t descriptor = layout.Offset(rva + 20 * static_cast<uint32_t>(m));
    // Without a lookup table only this field becomes 0; the table's space is still reserved and
    // filled.
    Put32(image, descriptor, module.lookupTable ? layout.lookupRvas[m] : 0);
    Put32(image, descriptor + 12, layout.moduleNameRvas[m]);
    Put32(image, descriptor + 16, layout.iatRvas[m]);
    PutText(image, layout.Offset(layout.moduleNameRvas[m]), module.name);
    for (size_t i = 0; i < module.imports.size(); ++i, ++function) {
      const TestImport& import = module.imports[i];
      // The slot's top bit marks an ordinal: with 4-byte slots, ordinal 5 becomes 0x80000005.
      const uint64_t ordinalFlag = uint64_t{1} << (8 * slotSize_ - 1);
      const uint64_t entry = import.byOrdinal ? ordinalFlag | import.ordinal : layout.hintNameRvas[function];
      for (const uint32_t table : {layout.lookupRvas[m], layout.iatRvas[m]}) {
        const uint32_t at = layout.Offset(table + slotSize_ * static_cast<uint32_t>(i));
        if (slotSize_ == 8)
          Put64(image, at, entry);
        else
          Put32(image, at, static_cast<uint32_t>(entry));
      }
      if (import.byOrdinal) continue;
      Put16(image, layout.Offset(layout.hintNameRvas[function]), import.hint);
      PutText(image, layout.Offset(layout.hintNameRvas[function]) + 2, import.name);
    }
  }
  return layout;
}
