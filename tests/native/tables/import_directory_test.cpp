/*
 * Reads import directories from PE files built in memory and checks the status and fields that
 * come back. An ImportBuilder describes the imports, Build() turns them into file bytes plus a
 * record of where each table landed, and a test uses that record to damage one place. ExactImage
 * then wraps the bytes, so the damage has to be done first. Module() must succeed before
 * ReadImportSlot is called, because the slot reader takes its table positions from the
 * ImportModule. Faults are placed at the very end of the raw data, which is also the end of the
 * file.
 */
#include "core/tables/import_directory.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tables/export_table.h"
#include "exact_image.h"
#include "tests/native/in_width.h"
#include "tests/support/import_builder.h"
#include "tests/support/pe_builder.h"

namespace {

// Code at RVA 0x1000; the import directory opens .idata, RVA 0x2000, raw data 0x800 bytes at file
// offset 0x600, the end of the file. The image is 0x4000 bytes.
constexpr uint32_t kIdataRva = 0x2000;
// RVA 0x2000 + x lies at file offset 0x600 + x. The section spans RVAs up to 0x3000 but its raw
// data stops at 0x2800, so an RVA in between belongs to the section and has no byte in the file.
constexpr uint32_t kIdataOffset = 0x600;
constexpr uint32_t kIdataRawSize = 0x800;

// The tests run in a debuggee of each width, on files of its layout.
class ImportDirectory : public InWidth {};

// Bytes of a lookup entry and a slot in the layout under test.
uint32_t SlotSize() { return TargetWidth() == CodeWidth::Bits64 ? 8 : 4; }
// The ordinal flag of a lookup entry: bit 31, or bit 63 in PE32+.
uint64_t OrdinalFlag() { return TargetWidth() == CodeWidth::Bits64 ? 0x8000000000000000ull : 0x80000000u; }
// Writes a whole lookup entry in the width under test: OrdinalFlag() | 1 is stored as 0x80000001
// in 4 bytes or 0x8000000000000001 in 8.
void PutEntry(std::vector<uint8_t>& image, size_t offset, uint64_t entry) {
  if (SlotSize() == 8)
    Put64(image, static_cast<uint32_t>(offset), entry);
  else
    Put32(image, static_cast<uint32_t>(offset), static_cast<uint32_t>(entry));
}

// Returned unbuilt so that a test can call Directory again and replace the entry. The size 0x28
// spans two 20-byte descriptors, but it is no limit for the reader: tests below read descriptors
// behind it.
PeBuilder Layout() {
  PeBuilder builder(TargetWidth());
  builder.AddSection({kIdataRva, 0x1000, kIdataOffset, kIdataRawSize, kDataSection, ".idata"})
      .Directory(kImportDirectory, kIdataRva, 0x28);
  return builder;
}

// Slot 1 of the second module is imported by name between two ordinals, which lets the malformed
// cases spoil a hint/name entry there. 0xFFFF is the largest ordinal 16 bits can hold.
ImportBuilder TwoModules() {
  ImportBuilder imports(TargetWidth());
  imports.Module("KERNEL32.dll").Name("CreateFileA", 0x52).Name("ExitProcess", 0x119);
  imports.Module("ws2_32.dll").Ordinal(23).Name("recv", 0x10).Ordinal(0xFFFF);
  return imports;
}

struct Built {
  std::vector<uint8_t> image;
  ImportLayout layout;
};

Built Build(const ImportBuilder& imports, PeBuilder builder = Layout()) {
  Built built{builder.Build(), {}};
  built.layout = imports.Write(built.image, kIdataRva, kIdataOffset);
  // Brings the file to 0xE00 bytes, exactly the end of .idata's raw data. So image.size() - n and
  // RVA kIdataRva + kIdataRawSize - n are the same byte, which the cases below rely on.
  built.image.resize(kIdataOffset + kIdataRawSize);
  return built;
}

// Reads one import by index. With the default limit only the test of capped counts meets the slot
// limit.
ImportStatus Module(const ExactImage& file, uint32_t index, ImportModule* out, uint32_t maxSlots = kMaxImportSlots) {
  return ReadImportModule(file.Image(), file.pe, index, maxSlots, out);
}

TEST_P(ImportDirectory, ReadsEveryModuleAndSlot) {
  const Built built = Build(TwoModules());
  const ExactImage file(built.image);
  ImportModule module;
  ASSERT_EQ(Module(file, 0, &module), ImportStatus::Ok);
  EXPECT_STREQ(module.name, "KERNEL32.dll");
  EXPECT_EQ(module.lookupRva, built.layout.lookupRvas[0]);
  EXPECT_EQ(module.iatRva, built.layout.iatRvas[0]);
  EXPECT_EQ(module.slotCount, 2u);
  ImportSlot slot;
  ASSERT_EQ(ReadImportSlot(file.Image(), module, 1, &slot), ImportStatus::Ok);
  EXPECT_EQ(slot.rva, built.layout.iatRvas[0] + SlotSize());
  EXPECT_FALSE(slot.byOrdinal);
  EXPECT_EQ(slot.hint, 0x119);
  EXPECT_STREQ(slot.name, "ExitProcess");

  ASSERT_EQ(Module(file, 1, &module), ImportStatus::Ok);
  EXPECT_STREQ(module.name, "ws2_32.dll");
  EXPECT_EQ(module.slotCount, 3u);
  ASSERT_EQ(ReadImportSlot(file.Image(), module, 0, &slot), ImportStatus::Ok);
  EXPECT_TRUE(slot.byOrdinal);
  EXPECT_EQ(slot.ordinal, 23);
  // The same ImportSlot held "ExitProcess" a moment ago, so the empty name shows that each read
  // clears it.
  EXPECT_STREQ(slot.name, "");
  ASSERT_EQ(ReadImportSlot(file.Image(), module, 2, &slot), ImportStatus::Ok);
  EXPECT_EQ(slot.ordinal, 0xFFFF);
  // Index 3 is one past the last slot of three. The status reports it, and the slot's RVA is
  // filled in all the same.
  EXPECT_EQ(ReadImportSlot(file.Image(), module, 3, &slot), ImportStatus::LookupTableCut);
  EXPECT_EQ(slot.rva, built.layout.iatRvas[1] + 3 * SlotSize());

  // A marker value no read here would produce; it must survive the call that meets the end of the
  // list.
  module.slotCount = 77;
  EXPECT_EQ(Module(file, 2, &module), ImportStatus::End);
  EXPECT_EQ(module.slotCount, 77u); // untouched
}

TEST_P(ImportDirectory, WithoutALookupTableTheIatIsRead) {
  ImportBuilder imports(TargetWidth());
  imports.Module("a.dll").Name("One").WithoutLookupTable();
  Built built = Build(imports);
  // Only the IAT names the function now.
  Put32(built.image, built.layout.Offset(built.layout.lookupRvas[0]), 0x7777);
  const ExactImage file(built.image);
  ImportModule module;
  ASSERT_EQ(Module(file, 0, &module), ImportStatus::Ok);
  // The IAT takes the lookup table's place, so code that walks lookupRva needs no special case.
  // The unused table now holds 0x7777, an RVA in no section, and reading it would fail.
  EXPECT_EQ(module.lookupRva, built.layout.iatRvas[0]);
  ImportSlot slot;
  ASSERT_EQ(ReadImportSlot(file.Image(), module, 0, &slot), ImportStatus::Ok);
  EXPECT_STREQ(slot.name, "One");
}

TEST_P(ImportDirectory, NoDirectoryListsNothing) {
  // The second Directory call replaces the entry made by Layout(). The descriptors are still
  // written into the section, but nothing points to them.
  Built built = Build(TwoModules(), Layout().Directory(kImportDirectory, 0, 0));
  const ExactImage file(built.image);
  ImportModule module;
  EXPECT_EQ(Module(file, 0, &module), ImportStatus::End);
}

// One fault in an otherwise sound two-module file, and what reading module 1 (and its slot 1)
// then gives.
struct BadCase {
  const char* what;
  // Gets a freshly built file and either patches bytes in it or swaps the whole image for one
  // built with another directory.
  std::function<void(Built&)> spoil;
  ImportStatus moduleStatus;
  // Compared only if the status does not end the import list; the rows that end it carry 0 here.
  uint32_t slotCount;                         // when the module is read
  ImportStatus slotStatus = ImportStatus::Ok; // of slot 1, when listed
};

// The fields used are 0 for the lookup table's RVA, 12 for the name's and 16 for the IAT's.
// Descriptor 1, field 12 is RVA 0x2020, file offset 0x620.
void PutDescriptor(Built& b, uint32_t index, uint32_t field, uint32_t value) {
  Put32(b.image, b.layout.Offset(kIdataRva + 20 * index + field), value);
}

TEST_P(ImportDirectory, MalformedFilesGiveAStatusAndNoReadOutside) {
  // The slot count stops where the fault begins. With the IAT at 0x4000 minus two slots, two of
  // the three slots lie within the image and the count is 2; with the IAT at 0xFFFFFFFC none do
  // and it is 0. A bad hint/name entry concerns its own slot only, so the module still reads as Ok
  // with 3.
  const BadCase cases[] = {
      {"descriptor in no section",
       [](Built& b) { b.image = Build(TwoModules(), Layout().Directory(1, 0x3000, 0x28)).image; },
       ImportStatus::DescriptorOutsideFile, 0},
      {"descriptor cut by the end of the raw data",
       [](Built& b) {
         // Thirty bytes hold descriptor 0 and only 10 of the 20 bytes of descriptor 1, the one
         // read here.
         b.image = Build(TwoModules(), Layout().Directory(1, kIdataRva + kIdataRawSize - 30, 0x28)).image;
       },
       ImportStatus::DescriptorOutsideFile, 0},
      {"no name: the list ends", [](Built& b) { PutDescriptor(b, 1, 12, 0); }, ImportStatus::End, 0},
      {"no IAT: the list ends", [](Built& b) { PutDescriptor(b, 1, 16, 0); }, ImportStatus::End, 0},
      {"name in no section", [](Built& b) { PutDescriptor(b, 1, 12, 0x3800); }, ImportStatus::NameOutsideFile, 0},
      {"name RVA at the top", [](Built& b) { PutDescriptor(b, 1, 12, 0xFFFFFFFF); }, ImportStatus::NameOutsideFile, 0},
      {"name running to the end of the file",
       [](Built& b) {
         // The name starts at RVA 0x27FC, and its four characters take the last bytes of the file,
         // leaving none for a terminator.
         PutDescriptor(b, 1, 12, kIdataRva + kIdataRawSize - 4);
         for (uint32_t i = 4; i > 0; --i) b.image[b.image.size() - i] = 'x';
       },
       ImportStatus::NameUnterminated, 0},
      {"lookup table running to the end of the file",
       [](Built& b) {
         // Two entries fill the raw data to its end and no zero entry follows. Both are ordinals,
         // so they need no names, and both are still counted.
         PutDescriptor(b, 1, 0, kIdataRva + kIdataRawSize - 2 * SlotSize());
         PutEntry(b.image, b.image.size() - 2 * SlotSize(), OrdinalFlag() | 1);
         PutEntry(b.image, b.image.size() - SlotSize(), OrdinalFlag() | 2);
       },
       ImportStatus::LookupTableCut, 2},
      {"IAT reaching past the image", [](Built& b) { PutDescriptor(b, 1, 16, 0x4000 - 2 * SlotSize()); },
       ImportStatus::IatOutsideImage, 2},
      {"IAT at the top of the address space", [](Built& b) { PutDescriptor(b, 1, 16, 0xFFFFFFFC); },
       ImportStatus::IatOutsideImage, 0},
      {"hint/name entry in no section",
       [](Built& b) { Put32(b.image, b.layout.Offset(b.layout.lookupRvas[1] + SlotSize()), 0x3800); }, ImportStatus::Ok,
       3, ImportStatus::HintNameOutsideFile},
      {"hint at the last byte of the raw data",
       [](Built& b) {
         // A hint takes two bytes, and at RVA 0x27FF only one is left.
         Put32(b.image, b.layout.Offset(b.layout.lookupRvas[1] + SlotSize()), kIdataRva + kIdataRawSize - 1);
       },
       ImportStatus::Ok, 3, ImportStatus::HintNameOutsideFile},
      {"function name running to the end of the file",
       [](Built& b) {
         // The hint takes the first two of the last five bytes and the three characters the rest,
         // so the name meets the end of the file without a terminator.
         Put32(b.image, b.layout.Offset(b.layout.lookupRvas[1] + SlotSize()), kIdataRva + kIdataRawSize - 5);
         for (uint32_t i = 3; i > 0; --i) b.image[b.image.size() - i] = 'f';
       },
       ImportStatus::Ok, 3, ImportStatus::FunctionNameUnterminated},
      {"name of 300 characters running to the end of the file",
       [](Built& b) {
         // Length does not excuse a missing terminator: a long name that has one is cut and
         // accepted, as the test of long names shows, while this one is a fault.
         PutDescriptor(b, 1, 12, kIdataRva + kIdataRawSize - 300);
         for (uint32_t i = 300; i > 0; --i) b.image[b.image.size() - i] = 'x';
       },
       ImportStatus::NameUnterminated, 0},
      {"function name of 300 characters running to the end of the file",
       [](Built& b) {
         // Two bytes of hint and then 300 characters, up to the last byte of the file.
         Put32(b.image, b.layout.Offset(b.layout.lookupRvas[1] + SlotSize()), kIdataRva + kIdataRawSize - 302);
         for (uint32_t i = 300; i > 0; --i) b.image[b.image.size() - i] = 'f';
       },
       ImportStatus::Ok, 3, ImportStatus::FunctionNameUnterminated},
  };
  for (const BadCase& c : cases) {
    // Built anew for each case, so that one fault does not carry over into the next.
    Built built = Build(TwoModules());
    c.spoil(built);
    const ExactImage file(built.image);
    ImportModule module;
    const ImportStatus status = Module(file, 1, &module);
    EXPECT_EQ(status, c.moduleStatus) << c.what;
    // Once the list has ended there is no module to look at, and its slot count means nothing.
    if (EndsImportList(status)) continue;
    EXPECT_EQ(module.slotCount, c.slotCount) << c.what;
    // Slot 1 does not exist in a module with fewer than two slots, such as the one whose IAT lies
    // at 0xFFFFFFFC.
    if (module.slotCount < 2) continue;
    ImportSlot slot;
    EXPECT_EQ(ReadImportSlot(file.Image(), module, 1, &slot), c.slotStatus) << c.what;
    // The slot's place in the IAT depends on the module and the index alone, so it is right even
    // when the entry cannot be read. A report can still give the slot's address.
    EXPECT_EQ(slot.rva, module.iatRva + SlotSize()) << c.what;
    if (c.slotStatus != ImportStatus::Ok) EXPECT_STREQ(slot.name, "") << c.what;
  }
}

TEST_P(ImportDirectory, ANameNearTheEndOfItsSectionIsRead) {
  // Fewer than kMaxImportName bytes are left behind it in the raw data: read byte by byte.
  Built built = Build(TwoModules());
  // The last 8 bytes of the raw data, from RVA 0x27F8: seven characters and the terminator just
  // fit.
  const uint32_t at = kIdataRawSize - 8;
  std::memcpy(&built.image[kIdataOffset + at], "near.dl", 8); // its NUL is the last byte
  PutDescriptor(built, 1, 12, kIdataRva + at);
  const ExactImage file(built.image);
  ImportModule module;
  ASSERT_EQ(Module(file, 1, &module), ImportStatus::Ok);
  EXPECT_STREQ(module.name, "near.dl");
}

TEST_P(ImportDirectory, LongNamesAreCutAsExportNamesAre) {
  Built built = Build(TwoModules());
  // Fills offsets 0x200 to 0x7FE of the section, 1535 characters. The descriptors and tables must
  // end below 0x1FE, or this and the hint would run into them.
  for (uint32_t i = 0x200; i < kIdataRawSize - 1; ++i) built.image[kIdataOffset + i] = 'n';
  built.image.back() = 0; // the names end at the file's last byte
  PutDescriptor(built, 1, 12, kIdataRva + 0x200);
  // The hint lies at 0x1FE and 0x1FF, so the function's name begins at 0x200, the same bytes the
  // module's name uses.
  Put32(built.image, built.layout.Offset(built.layout.lookupRvas[1] + SlotSize()), kIdataRva + 0x1FE);
  const ExactImage file(built.image);
  ImportModule module;
  ASSERT_EQ(Module(file, 1, &module), ImportStatus::Ok);
  // One place of the buffer goes to the terminator, hence kMaxExportText - 1 characters, and the
  // cut is not reported as a fault.
  EXPECT_EQ(std::string(module.name), std::string(kMaxExportText - 1, 'n'));
  ImportSlot slot;
  ASSERT_EQ(ReadImportSlot(file.Image(), module, 1, &slot), ImportStatus::Ok);
  EXPECT_EQ(std::string(slot.name), std::string(kMaxExportText - 1, 'n'));
}

TEST_P(ImportDirectory, CountsAreCapped) {
  ImportBuilder imports(TargetWidth());
  imports.Module("a.dll");
  for (uint16_t i = 1; i <= 5; ++i) imports.Ordinal(i);
  const ExactImage file(Build(imports).image);
  ImportModule module;
  // The limit is inclusive: five slots under a limit of 5 are fine. Under 3 the status changes and
  // the count stops at 3, and a limit of 0 is valid and gives 0 slots.
  EXPECT_EQ(Module(file, 0, &module, 5), ImportStatus::Ok);
  EXPECT_EQ(module.slotCount, 5u);
  EXPECT_EQ(Module(file, 0, &module, 3), ImportStatus::TooManySlots);
  EXPECT_EQ(module.slotCount, 3u);
  EXPECT_EQ(Module(file, 0, &module, 0), ImportStatus::TooManySlots);
  EXPECT_EQ(module.slotCount, 0u);

  // Descriptors beyond the cap are never read, whatever the file holds there.
  EXPECT_EQ(Module(file, kMaxImportModules, &module), ImportStatus::TooManyModules);
  // The largest index checks that the limit is applied to the index itself; 20 times this value
  // does not fit into 32 bits.
  EXPECT_EQ(Module(file, UINT32_MAX, &module), ImportStatus::TooManyModules);
}

TEST_P(ImportDirectory, ADirectoryWithoutItsTerminatorEndsAtTheFileData) {
  // Every descriptor of the raw data names a module; the one cut by its end ends the list.
  Built built = Build(TwoModules());
  // 2048 / 20 is 102 whole descriptors, numbers 0 to 101, with 8 bytes left over.
  const uint32_t count = kIdataRawSize / 20;
  // Starts at 2 and so overwrites the terminator, along with the tables and names behind it. Each
  // field gets an RVA from 0x2014 to 0x2024, so neither the name nor the IAT is 0, which would end
  // the list.
  for (uint32_t k = 2; k < count; ++k)
    for (uint32_t field = 0; field < 20; field += 4) PutDescriptor(built, k, field, kIdataRva + 20 + field);
  const ExactImage file(built.image);
  ImportModule module;
  uint32_t k = 0;
  ImportStatus status = ImportStatus::Ok;
  while (!EndsImportList(status = Module(file, k, &module))) ++k;
  EXPECT_EQ(status, ImportStatus::DescriptorOutsideFile);
  // Descriptor 102 begins at byte 2040 and would need 2060, past the 2048 there are. Damaged
  // modules before it do not end the walk.
  EXPECT_EQ(k, count);
}

INSTANTIATE_FOR_BOTH_WIDTHS(ImportDirectory);

// These strings appear word for word in the report lines, so a change of wording here also breaks
// the expectations of the import check's tests.
TEST(ImportDirectoryTexts, StatusTexts) {
  EXPECT_STREQ(ImportStatusText(ImportStatus::NameUnterminated), "imported module's name without terminator");
  EXPECT_STREQ(ImportStatusText(ImportStatus::TooManyModules), "more than 1024 imported modules");
  EXPECT_STREQ(ImportStatusText(ImportStatus::FunctionNameUnterminated), "import name without terminator");
  EXPECT_STREQ(ImportStatusText(ImportStatus::DescriptorOutsideFile), "import descriptor outside the file");
  EXPECT_TRUE(EndsImportList(ImportStatus::TooManyModules));
  // Too many slots is a matter of one module, and its neighbours can still be read; too many
  // modules ends the list.
  EXPECT_FALSE(EndsImportList(ImportStatus::TooManySlots));
}

// A PE32+ image's 8-byte lookup entries: what slot 1 of "a.dll" (One, #7, Two) reads as once its
// entry holds `entry` (0: as built).
struct WideEntryCase {
  const char* what;
  uint64_t entry;
  ImportStatus status;
  bool byOrdinal;
  uint16_t ordinal;
};

// The low half 0x2100 is an RVA inside .idata's raw data, so a reader that dropped the upper 32
// bits would accept those two rows as names. In the second row the ordinal comes from 0x12345, of
// which the low 16 bits are 0x2345.
const WideEntryCase kWideEntryCases[] = {
    {"an ordinal has bit 63", 0, ImportStatus::Ok, true, 7},
    {"the ordinal is the low 16 bits", 0x8000000000012345ull, ImportStatus::Ok, true, 0x2345},
    {"bit 31 alone is no ordinal flag", 0x0000000080000007ull, ImportStatus::HintNameOutsideFile, false, 0},
    {"a name RVA with bits above 32 does not fit", 0x0000000100000000ull | 0x2100, ImportStatus::HintNameOutsideFile,
     false, 0},
    {"garbage in bits 62..32 without bit 63", 0x7FFFFFFF00000000ull | 0x2100, ImportStatus::HintNameOutsideFile, false,
     0},
};

// The width is given to each builder and to ExactImage by name, so the test does not depend on the
// width set for the debuggee.
TEST(ImportDirectoryPe32Plus, EntriesAndSlotsAreEightBytes) {
  for (const WideEntryCase& c : kWideEntryCases) {
    SCOPED_TRACE(c.what);
    ImportBuilder imports(CodeWidth::Bits64);
    imports.Module("a.dll").Name("One", 1).Ordinal(7).Name("Two", 2);
    PeBuilder builder(CodeWidth::Bits64);
    builder.AddSection({kIdataRva, 0x1000, kIdataOffset, kIdataRawSize, kDataSection, ".idata"})
        .Directory(kImportDirectory, kIdataRva, 0x28);
    Built built = Build(imports, builder);
    // Eight bytes past the table's start is the entry of slot 1. A case with entry 0 keeps ordinal
    // 7 as built.
    if (c.entry != 0) Put64(built.image, built.layout.Offset(built.layout.lookupRvas[0] + 8), c.entry);
    const ExactImage file(built.image, CodeWidth::Bits64);
    ImportModule module;
    ASSERT_EQ(Module(file, 0, &module), ImportStatus::Ok);
    EXPECT_EQ(module.slotSize, 8u);
    EXPECT_EQ(module.slotCount, 3u);
    ImportSlot slot;
    EXPECT_EQ(ReadImportSlot(file.Image(), module, 1, &slot), c.status);
    EXPECT_EQ(slot.rva, built.layout.iatRvas[0] + 8);
    EXPECT_EQ(slot.byOrdinal, c.byOrdinal);
    EXPECT_EQ(slot.ordinal, c.ordinal);
    // Slot 2 reads correctly after each of the bad entries: a fault in one slot does not reach the
    // next.
    ASSERT_EQ(ReadImportSlot(file.Image(), module, 2, &slot), ImportStatus::Ok);
    EXPECT_EQ(slot.rva, built.layout.iatRvas[0] + 16);
    EXPECT_STREQ(slot.name, "Two");
  }
}

} // namespace
