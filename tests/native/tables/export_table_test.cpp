#include "core/tables/export_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/in_width.h"
#include "tests/native/scripted/scripted_memory.h"
#include "tests/support/export_builder.h"
#include "tests/support/pe_builder.h"

namespace {

using Image = std::vector<uint8_t>;

// The tests run in a debuggee of each width, on files of its layout: the export directory is the
// same in both, its entries RVAs of 4 bytes.
class ExportTableInWidth : public InWidth {};

Image Built(const ExportSpec& spec, ExportLayout* layout = nullptr) { return ExportImage(spec, layout, TargetWidth()); }
Image Loaded(const Image& file) { return LoadedExportImage(file, TargetWidth()); }

// Six functions from ordinal 5: a named one, one with an alias, one by ordinal only, a forwarder
// with a name, an unused slot, and a last named one.
ExportSpec Sample() {
  ExportSpec spec;
  spec.base = 5;
  spec.functions = {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0, "NTDLL.RtlAllocateHeap"}, {0, ""}, {0x1400, ""}};
  spec.names = {{"Alpha", 0}, {"Beta", 1}, {"BetaAlias", 1}, {"Gamma", 5}, {"HeapAlloc", 3}};
  return spec;
}

// One entry a line: name (or -), ordinal, RVA, and the forwarder's text (? when unread).
std::string Describe(const ExportTable& table) {
  std::string out;
  for (uint32_t i = 0; i < table.count; ++i) {
    const ExportEntry& e = table.entries[i];
    char line[600];
    std::snprintf(line, sizeof line, "%s #%u %X%s%s\n", e.name ? e.name : "-", e.ordinal, e.rva,
                  e.forwarded ? " -> " : "", e.forwarded ? (e.forwarder ? e.forwarder : "?") : "");
    out += line;
  }
  return out;
}

// Reads the export table of a heap copy of exactly the image's size, so that any read beyond it
// stops the test under AddressSanitizer.
ExportStatus ReadFromFile(const Image& image, DataDirectory directory, ExportTable* table) {
  const uint32_t size = static_cast<uint32_t>(image.size());
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
  std::memcpy(exact.get(), image.data(), size);
  const ByteView file{exact.get(), size};
  PeHeaders headers;
  EXPECT_EQ(ReadPeHeaders(file, &headers), PeStatus::Ok);
  return ReadExportTable(FileImageBytes(file, headers), directory, table);
}

const char* const kSampleEntries =
    "Alpha #5 1100\n"
    "Beta #6 1200\n"
    "BetaAlias #6 1200\n"
    "Gamma #10 1400\n"
    "HeapAlloc #8 2083 -> NTDLL.RtlAllocateHeap\n"
    "- #7 1300\n";

TEST_P(ExportTableInWidth, NamedAliasedByOrdinalAndForwardedExports) {
  ExportLayout layout;
  const Image image = Built(Sample(), &layout);
  ExportTable table;
  ASSERT_EQ(ReadFromFile(image, {kExportRva, layout.size}, &table), ExportStatus::Ok);
  EXPECT_EQ(Describe(table), kSampleEntries);
  EXPECT_EQ(table.namesUnread, 0u);
  EXPECT_FALSE(table.namesTableUnread);

  ASSERT_NE(FindExportByName(table, "BetaAlias"), nullptr);
  EXPECT_EQ(FindExportByName(table, "BetaAlias")->rva, 0x1200u);
  EXPECT_EQ(FindExportByName(table, "Bet"), nullptr);
  ASSERT_NE(FindExportByOrdinal(table, 7), nullptr);
  EXPECT_EQ(FindExportByOrdinal(table, 7)->rva, 0x1300u);
  EXPECT_EQ(FindExportByOrdinal(table, 9), nullptr); // the unused slot
  EXPECT_EQ(FindExportByOrdinal(table, 4), nullptr);
}

TEST_P(ExportTableInWidth, AddressTableIsWhereTheDirectorySaysAsFarAsItCanBeTold) {
  ExportLayout layout;
  const Image image = Built(Sample(), &layout);
  const uint32_t size = static_cast<uint32_t>(image.size());
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(ByteView{image.data(), size}, &headers), PeStatus::Ok);
  ASSERT_EQ(headers.width, GetParam());
  const FileImageBytes bytes(ByteView{image.data(), size}, headers);
  ExportTable table;
  ASSERT_EQ(ReadExportTable(bytes, {kExportRva, layout.size}, &table), ExportStatus::Ok);
  DataDirectory found;
  ASSERT_TRUE(FindExportAddressTable(bytes, {kExportRva, layout.size}, &found));
  EXPECT_EQ(found.rva, table.functionsRva);
  EXPECT_EQ(found.size, 4 * table.functionCount);
  EXPECT_FALSE(FindExportAddressTable(bytes, {0, 0}, &found));           // no directory
  EXPECT_FALSE(FindExportAddressTable(bytes, {0x7FFF0000, 40}, &found)); // outside the image
}

// A hostile file's name table need be neither in order nor free of repeats: a name is found as
// the entries list it, the first of a repeated name winning, whatever the order of the table.
TEST_P(ExportTableInWidth, NamesOutOfOrderAndRepeatedAreFoundAsTheEntriesListThem) {
  ExportSpec spec;
  spec.base = 1;
  spec.functions = {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0x1400, ""}};
  spec.names = {{"Zeta", 0}, {"Alpha", 1}, {"Mu", 2}, {"Alpha", 3}, {"Beta", 3}};
  ExportLayout layout;
  const Image image = Built(spec, &layout);
  ExportTable table;
  ASSERT_EQ(ReadFromFile(image, {kExportRva, layout.size}, &table), ExportStatus::Ok);
  const struct {
    const char* name;
    uint32_t rva; // 0: none
  } cases[] = {{"Zeta", 0x1100}, {"Alpha", 0x1200}, {"Mu", 0x1300}, {"Beta", 0x1400}, {"Alph", 0},
               {"Alphaa", 0},    {"", 0},           {"Zz", 0},      {"A", 0}};
  for (const auto& c : cases) {
    const ExportEntry* found = FindExportByName(table, c.name);
    if (c.rva == 0) {
      EXPECT_EQ(found, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.name;
    EXPECT_EQ(found->rva, c.rva) << c.name;
    // The first entry of that name in entry order.
    for (uint32_t i = 0; i < table.count; ++i)
      if (table.entries[i].name != nullptr && std::strcmp(table.entries[i].name, c.name) == 0) {
        EXPECT_EQ(found, &table.entries[i]) << c.name;
        break;
      }
  }
}

TEST_P(ExportTableInWidth, NoDirectoryIsAnEmptyTable) {
  ExportTable table;
  EXPECT_EQ(ReadFromFile(Built(Sample()), {0, 0x100}, &table), ExportStatus::Ok);
  EXPECT_EQ(table.count, 0u);
}

// The directory's offsets in the image, for the cases that spoil a field.
constexpr uint32_t kDir = kExportFileOffset;
constexpr uint32_t kFileEnd = kExportFileOffset + kExportSectionSize;

struct MalformedCase {
  const char* what;
  std::function<void(Image&, const ExportLayout&, DataDirectory&)> spoil;
  ExportStatus status;
  const char* entries;
  uint32_t namesUnread;
  bool namesTableUnread;
};

// The sample with its names replaced by those given, in order.
std::string SampleWith(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

const std::string kByOrdinalOnly = SampleWith(
    {"- #5 1100", "- #6 1200", "- #7 1300", "- #8 2083 -> NTDLL.RtlAllocateHeap", "- #10 1400"});

TEST_P(ExportTableInWidth, MalformedDirectoriesAreReadBounded) {
  const MalformedCase cases[] = {
      {"directory outside the file", [](Image&, const ExportLayout&, DataDirectory& d) { d.rva = 0x5000; },
       ExportStatus::DirectoryUnread, "", 0, false},
      {"directory cut by the end of the section",
       [](Image&, const ExportLayout&, DataDirectory& d) { d.rva = kExportRva + kExportSectionSize - 20; },
       ExportStatus::DirectoryUnread, "", 0, false},
      {"directory RVA near 2^32", [](Image&, const ExportLayout&, DataDirectory& d) { d.rva = 0xFFFFFFF0; },
       ExportStatus::DirectoryUnread, "", 0, false},
      {"NumberOfFunctions huge", [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 20, 0xFFFFFFFF); },
       ExportStatus::FunctionsUnread, "", 0, false},
      {"NumberOfFunctions past the section",
       [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 20, 0x1000); },
       ExportStatus::FunctionsUnread, "", 0, false},
      {"address table outside the image",
       [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 28, 0xFFFFFFF8); },
       ExportStatus::FunctionsUnread, "", 0, false},
      {"NumberOfNames huge", [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 24, 0x80000000); },
       ExportStatus::Ok, kByOrdinalOnly.c_str(), 0, true},
      {"NumberOfNames past the section",
       [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 24, 0x200); }, ExportStatus::Ok,
       kByOrdinalOnly.c_str(), 0, true},
      {"ordinal table cut by the file's end",
       [](Image& i, const ExportLayout&, DataDirectory&) { Put32(i, kDir + 36, kExportRva + kExportSectionSize - 4); },
       ExportStatus::Ok, kByOrdinalOnly.c_str(), 0, true},
      {"name RVA outside the image",
       [](Image& i, const ExportLayout& l, DataDirectory&) { Put32(i, kDir + l.names, 0x7000); }, ExportStatus::Ok,
       "- #5 1100\nBeta #6 1200\nBetaAlias #6 1200\nGamma #10 1400\n"
       "HeapAlloc #8 2083 -> NTDLL.RtlAllocateHeap\n- #7 1300\n",
       1, false},
      {"name without a terminator at the end of the file",
       [](Image& i, const ExportLayout& l, DataDirectory&) {
         std::memset(&i[kFileEnd - 4], 'x', 4);
         Put32(i, kDir + l.names + 4 * 3, kExportRva + kExportSectionSize - 4);
       },
       ExportStatus::Ok,
       "Alpha #5 1100\nBeta #6 1200\nBetaAlias #6 1200\n- #10 1400\n"
       "HeapAlloc #8 2083 -> NTDLL.RtlAllocateHeap\n- #7 1300\n",
       1, false},
      {"name ordinal past the address table",
       [](Image& i, const ExportLayout& l, DataDirectory&) { Put16(i, kDir + l.ordinals, 6); }, ExportStatus::Ok,
       "Beta #6 1200\nBetaAlias #6 1200\nGamma #10 1400\nHeapAlloc #8 2083 -> NTDLL.RtlAllocateHeap\n"
       "- #5 1100\n- #7 1300\n",
       1, false},
      {"name of an unused slot",
       [](Image& i, const ExportLayout& l, DataDirectory&) { Put16(i, kDir + l.ordinals + 2 * 3, 4); },
       ExportStatus::Ok,
       "Alpha #5 1100\nBeta #6 1200\nBetaAlias #6 1200\nHeapAlloc #8 2083 -> NTDLL.RtlAllocateHeap\n"
       "- #7 1300\n- #10 1400\n",
       1, false},
      {"forwarder without a terminator at the end of the file",
       [](Image& i, const ExportLayout& l, DataDirectory& d) {
         d.size = kExportSectionSize;
         std::memset(&i[kFileEnd - 4], 'x', 4);
         Put32(i, kDir + l.functions + 4 * 3, kExportRva + kExportSectionSize - 4);
       },
       ExportStatus::Ok,
       "Alpha #5 1100\nBeta #6 1200\nBetaAlias #6 1200\nGamma #10 1400\nHeapAlloc #8 23FC -> ?\n- #7 1300\n", 0, false},
      {"directory size 0: nothing is a forwarder", [](Image&, const ExportLayout&, DataDirectory& d) { d.size = 0; },
       ExportStatus::Ok,
       "Alpha #5 1100\nBeta #6 1200\nBetaAlias #6 1200\nGamma #10 1400\nHeapAlloc #8 2083\n- #7 1300\n", 0, false},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExportLayout layout;
    Image image = Built(Sample(), &layout);
    ASSERT_EQ(image.size(), kFileEnd);
    DataDirectory directory{kExportRva, layout.size};
    c.spoil(image, layout, directory);
    ExportTable table;
    EXPECT_EQ(ReadFromFile(image, directory, &table), c.status);
    EXPECT_EQ(Describe(table), c.entries);
    EXPECT_EQ(table.namesUnread, c.namesUnread);
    EXPECT_EQ(table.namesTableUnread, c.namesTableUnread);
  }
}

TEST_P(ExportTableInWidth, LongTextsAreCutTo255Characters) {
  ExportSpec spec;
  spec.functions = {{0x1100, ""}, {0, "LONG." + std::string(300, 'f')}};
  spec.names = {{std::string(300, 'n'), 0}};
  ExportLayout layout;
  const Image image = Built(spec, &layout);
  ExportTable table;
  ASSERT_EQ(ReadFromFile(image, {kExportRva, layout.size}, &table), ExportStatus::Ok);
  ASSERT_EQ(table.count, 2u);
  EXPECT_EQ(table.entries[0].name, std::string(255, 'n'));
  EXPECT_EQ(table.entries[1].forwarder, "LONG." + std::string(250, 'f'));
}

TEST_P(ExportTableInWidth, SectionsOutOfOrderAreNotRead) {
  ExportLayout layout;
  BuildExportDirectory(Sample(), kExportRva, &layout);
  Image image = PeBuilder(TargetWidth())
                    .ClearSections()
                    .AddSection({kExportRva, kExportSectionSize, kExportFileOffset, kExportSectionSize})
                    .AddSection({0x1000, 0x800, 0x400, 0x800})
                    .Build();
  const Image directory = BuildExportDirectory(Sample(), kExportRva, &layout);
  std::copy(directory.begin(), directory.end(), image.begin() + kExportFileOffset);
  ExportTable table;
  EXPECT_EQ(ReadFromFile(image, {kExportRva, layout.size}, &table), ExportStatus::DirectoryUnread);
}

TEST_P(ExportTableInWidth, LoadedImageReadsTheSameAsTheFile) {
  const uint64_t kBase = GetParam() == CodeWidth::Bits64 ? 0x7FF863080000ull : 0x63080000;
  ExportLayout layout;
  const Image loaded = Loaded(Built(Sample(), &layout));
  ScriptedMemory memory;
  memory.Map(kBase, loaded);
  ExportTable table;
  ASSERT_EQ(ReadExportTable(LoadedImageBytes(kBase, static_cast<uint32_t>(loaded.size()), memory),
                            {kExportRva, layout.size}, &table),
            ExportStatus::Ok);
  EXPECT_EQ(Describe(table), kSampleEntries);
  // The directory, two tables of one read each, then one read a text.
  EXPECT_EQ(memory.reads, 1u + 3u + 5u + 1u);
}

// The directory's bytes alone hold the whole table; a window one byte short of them does not.
TEST_P(ExportTableInWidth, DirectoryWindowReadsTheSameAsTheFile) {
  ExportLayout layout;
  const Image loaded = Loaded(Built(Sample(), &layout));
  const ByteView directory{loaded.data() + kExportRva, layout.size};
  ExportTable table;
  ASSERT_EQ(ReadExportTable(WindowImageBytes(kExportRva, directory), {kExportRva, layout.size}, &table),
            ExportStatus::Ok);
  EXPECT_EQ(Describe(table), kSampleEntries);
  EXPECT_EQ(table.namesUnread, 0u);

  ExportTable cut;
  ReadExportTable(WindowImageBytes(kExportRva, ByteView{directory.data, directory.size - 1}), {kExportRva, layout.size},
                  &cut);
  EXPECT_NE(Describe(cut), kSampleEntries);
}

TEST_P(ExportTableInWidth, LoadedImageRefusesReadsPastItsSizeOrTheAddressSpace) {
  const uint64_t last = AddressSpaceTop() - 0x1000; // the last page below the top
  ScriptedMemory memory;
  memory.Map(last, Image(0x1000, 0xAB));
  uint8_t out[8] = {};
  EXPECT_TRUE(LoadedImageBytes(last, 0x1000, memory).Read(0xFF8, out, 8));
  EXPECT_EQ(out[7], 0xAB);
  EXPECT_FALSE(LoadedImageBytes(last, 0x1000, memory).Read(0xFF9, out, 8));
  EXPECT_FALSE(LoadedImageBytes(last, 0x2000, memory).Read(0x1000, out, 1)); // past the top
  EXPECT_FALSE(LoadedImageBytes(0x1000, 0x800, memory).Read(0x7FF, out, 2)); // past the size
  EXPECT_EQ(memory.reads, 1u);                                               // only the first reached the debuggee
}

INSTANTIATE_FOR_BOTH_WIDTHS(ExportTableInWidth);

} // namespace
