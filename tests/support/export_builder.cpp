/*
 * Lays out an export directory as raw bytes and sets it into a two-section PE image. Positions
 * inside the buffer count from the directory's start, while the addresses stored in it are RVAs,
 * so rva must be where the bytes will finally lie. ExportImage builds the directory first because
 * the header declares its size. The file and its mapped form share one section layout, so an RVA
 * means the same place in both.
 */
#include "tests/support/export_builder.h"

#include <algorithm>
#include <cstring>

#include "tests/support/pe_builder.h"

namespace {

uint32_t Size(size_t n) { return static_cast<uint32_t>(n); }

// The image without its directory: code at RVA 0x1000, then the export section.
PeBuilder Layout(CodeWidth width) {
  return PeBuilder(width)
      .ClearSections()
      .AddSection({0x1000, 0x800, 0x400, 0x800})
      .AddSection({kExportRva, kExportSectionSize, kExportFileOffset, kExportSectionSize});
}

void PutText(std::vector<uint8_t>& bytes, uint32_t at, const std::string& text) {
  // Only ever grows the buffer, by the text and its closing zero.
  if (bytes.size() < at + text.size() + 1) bytes.resize(at + text.size() + 1);
  std::memcpy(&bytes[at], text.c_str(), text.size() + 1);
}

} // namespace

std::vector<uint8_t> BuildExportDirectory(const ExportSpec& spec, uint32_t rva, ExportLayout* layout) {
  ExportLayout l;
  // The directory's fixed part takes 40 bytes. With two functions and one name, names start at 48,
  // ordinals at 52 and texts at 54.
  l.functions = 40;
  l.names = l.functions + 4 * Size(spec.functions.size());
  l.ordinals = l.names + 4 * Size(spec.names.size());
  l.texts = l.ordinals + 2 * Size(spec.names.size());
  std::vector<uint8_t> bytes(l.texts, 0);
  Put32(bytes, 16, spec.base);
  Put32(bytes, 20, Size(spec.functions.size()));
  Put32(bytes, 24, Size(spec.names.size()));
  Put32(bytes, 28, rva + l.functions);
  Put32(bytes, 32, rva + l.names);
  Put32(bytes, 36, rva + l.ordinals);
  uint32_t at = l.texts;
  for (size_t i = 0; i < spec.names.size(); ++i) {
    Put32(bytes, l.names + 4 * Size(i), rva + at);
    // The index is stored without the base added: with base 1, index 0 stands for ordinal 1.
    Put16(bytes, l.ordinals + 2 * Size(i), spec.names[i].index);
    PutText(bytes, at, spec.names[i].name);
    at += Size(spec.names[i].name.size()) + 1;
  }
  for (size_t i = 0; i < spec.functions.size(); ++i) {
    const TestFunction& f = spec.functions[i];
    uint32_t target = f.rva;
    // A function RVA inside the declared directory marks a forwarder, so its text is appended here
    // and counted in the size.
    if (!f.forwarder.empty()) {
      target = rva + at;
      PutText(bytes, at, f.forwarder);
      at += Size(f.forwarder.size()) + 1;
    }
    Put32(bytes, l.functions + 4 * Size(i), target);
  }
  l.size = Size(bytes.size());
  if (layout != nullptr) *layout = l;
  return bytes;
}

std::vector<uint8_t> ExportImage(const ExportSpec& spec, ExportLayout* layout, CodeWidth width) {
  ExportLayout l;
  const std::vector<uint8_t> directory = BuildExportDirectory(spec, kExportRva, &l);
  std::vector<uint8_t> image = Layout(width).Directory(0, kExportRva, l.size).Build();
  // Copies at most the section's 0x400 bytes; the declared size and the layout keep the full
  // length.
  std::copy_n(directory.begin(), std::min<size_t>(directory.size(), kExportSectionSize),
              image.begin() + kExportFileOffset);
  if (layout != nullptr) *layout = l;
  return image;
}

std::vector<uint8_t> LoadedExportImage(const std::vector<uint8_t>& file, CodeWidth width) {
  return Layout(width).Map(file, 0x3000);
}
