#include "core/pe/module_identity.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kPeOffset = 0x80; // the builder's
constexpr uint32_t kStampOffset = kPeOffset + 8;
constexpr uint32_t kEntryOffset = kPeOffset + 24 + 16;
constexpr uint32_t kFirstFlagsOffset = kPeOffset + 24 + 224 + 36;

ByteView View(const std::vector<uint8_t>& bytes) { return ByteView{bytes.data(), static_cast<uint32_t>(bytes.size())}; }

std::vector<uint8_t> Image(uint32_t sizeOfImage = 0x4000) {
  std::vector<uint8_t> image = PeBuilder().SizeOfImage(sizeOfImage).Build();
  Put32(image, kStampOffset, 0x5F000000);
  Put32(image, kEntryOffset, 0x1010);
  return image;
}

// Every view agrees with Image().
ModuleViews Agreeing() {
  ModuleViews views;
  views.base = kBase;
  views.listedSize = 0x4000;
  views.hostRecord = true;
  views.hostBase = kBase;
  views.hostSize = 0x4000;
  views.queried = true;
  views.image = true;
  views.allocationBase = kBase;
  views.extent = 0x4000;
  return views;
}

struct ViewsCase {
  const char* what;
  void (*change)(ModuleViews&);
  IdentityStatus status;
  const char* reason;
};

TEST(ModuleIdentity, EachViewThatDisagreesIsNamed) {
  const ViewsCase cases[] = {
      {"all agree", [](ModuleViews&) {}, IdentityStatus::Trusted, ""},
      {"no host record yet", [](ModuleViews& v) { v.hostRecord = false; }, IdentityStatus::Trusted, ""},
      {"size rounded to pages", [](ModuleViews& v) { v.listedSize = v.hostSize = 0x3F20; }, IdentityStatus::Trusted,
       ""},
      {"listed base moved by a page",
       [](ModuleViews& v) {
         v.base += 0x1000;
         v.allocationBase = kBase;
       },
       IdentityStatus::HostRecordOfAnother, "the debugger's record is of the module at 0x10000000 (0x4000 bytes)"},
      {"host's first match of a huge listed size",
       [](ModuleViews& v) {
         v.hostBase = 0x00400000;
         v.hostSize = 0x7FFF0000;
       },
       IdentityStatus::HostRecordOfAnother, "the debugger's record is of the module at 0x00400000 (0x7FFF0000 bytes)"},
      {"inside another image",
       [](ModuleViews& v) {
         v.hostRecord = false;
         v.allocationBase = 0x0FFF0000;
       },
       IdentityStatus::NotMapped, "no image is mapped at the base: it lies inside the image at 0x0FFF0000"},
      {"private memory", [](ModuleViews& v) { v.image = false; }, IdentityStatus::NotMapped,
       "no image is mapped at the base"},
      {"kernel gives no answer", [](ModuleViews& v) { v.queried = false; }, IdentityStatus::NotMapped,
       "no image is mapped at the base"},
      {"record and list disagree", [](ModuleViews& v) { v.listedSize = 0x7FFF0000; }, IdentityStatus::HostSizeDiffers,
       "the debugger's record gives 0x4000 bytes, the module list 0x7FFF0000"},
      {"list and mapping disagree",
       [](ModuleViews& v) {
         v.hostRecord = false;
         v.listedSize = 0x8000;
       },
       IdentityStatus::ListedSizeDiffers, "the module list gives 0x8000 bytes, 0x4000 bytes mapped"},
      {"file of another size", [](ModuleViews& v) { v.listedSize = v.hostSize = v.extent = 0x2A000; },
       IdentityStatus::FileNotTheImage,
       "the file is not the loaded image: 0x2A000 bytes mapped, SizeOfImage 0x4000 in the file"},
  };
  const std::vector<uint8_t> file = Image();
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(View(file), &headers), PeStatus::Ok);
  for (const ViewsCase& c : cases) {
    ModuleViews views = Agreeing();
    c.change(views);
    const IdentityCheck check = CheckModuleViews(views, View(file), headers);
    EXPECT_EQ(check.status, c.status) << c.what;
    EXPECT_EQ(std::string(check.reason), c.reason) << c.what;
  }
}

TEST(ModuleIdentity, ASectionBeyondTheImageIsAnotherFile) {
  // A file whose headers claim a 2 GB image cannot be the 0x2A000 bytes mapped; nor one with a
  // section that starts past its own SizeOfImage. One that only runs past it is cut there.
  std::vector<uint8_t> huge = PeBuilder().SizeOfImage(0x77000000).Build();
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(View(huge), &headers), PeStatus::Ok);
  ModuleViews views = Agreeing();
  views.listedSize = views.hostSize = views.extent = 0x2A000;
  EXPECT_EQ(std::string(CheckModuleViews(views, View(huge), headers).reason),
            "the file is not the loaded image: 0x2A000 bytes mapped, SizeOfImage 0x77000000 in the file");

  std::vector<uint8_t> wide =
      PeBuilder().SizeOfImage(0x2000).AddSection({0x2000, 0x100, 0x600, 0x200, kCodeSection, "\x01text"}).Build();
  ASSERT_EQ(ReadPeHeaders(View(wide), &headers), PeStatus::Ok);
  views = Agreeing();
  views.listedSize = views.hostSize = views.extent = 0x2000;
  const IdentityCheck check = CheckModuleViews(views, View(wide), headers);
  EXPECT_EQ(check.status, IdentityStatus::FileNotTheImage);
  EXPECT_EQ(std::string(check.reason),
            "the file is not the loaded image: its section ?text starts at 0x2000, beyond SizeOfImage 0x2000");
  // A name's high bytes are no text either.
  wide = PeBuilder().SizeOfImage(0x2000).AddSection({0x2000, 0x100, 0x600, 0x200, kCodeSection, "\xB0t\xFFxt"}).Build();
  ASSERT_EQ(ReadPeHeaders(View(wide), &headers), PeStatus::Ok);
  EXPECT_EQ(std::string(CheckModuleViews(views, View(wide), headers).reason),
            "the file is not the loaded image: its section ?t?xt starts at 0x2000, beyond SizeOfImage 0x2000");
  std::vector<uint8_t> longer =
      PeBuilder().SizeOfImage(0x1100).ClearSections().AddSection({0x1000, 0x300, 0x400, 0x400}).Build();
  ASSERT_EQ(ReadPeHeaders(View(longer), &headers), PeStatus::Ok);
  EXPECT_EQ(CheckModuleViews(views, View(longer), headers).status, IdentityStatus::Trusted);
}

TEST(ModuleIdentity, HeadersInMemoryTellAnotherBuildFromAnEdit) {
  const std::vector<uint8_t> file = Image();
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(View(file), &headers), PeStatus::Ok);
  const std::vector<uint8_t> same(file.begin(), file.begin() + 0x400);
  EXPECT_FALSE(CompareLoadedHeaders(View(same), View(file), headers).Any());

  // Rebuilt: a new time stamp alone is an edit of the stamp, not another build.
  std::vector<uint8_t> stamp = same;
  Put32(stamp, kStampOffset, 0x60000000);
  EXPECT_FALSE(CompareLoadedHeaders(View(stamp), View(file), headers).otherBuild);

  // Another build: a new stamp and another section table.
  std::vector<uint8_t> other =
      PeBuilder().SizeOfImage(0x4000).ClearSections().AddSection({0x1000, 0x180, 0x400, 0x200}).Build();
  Put32(other, kStampOffset, 0x60000000);
  other.resize(0x400);
  const HeaderDifferences build = CompareLoadedHeaders(View(other), View(file), headers);
  EXPECT_TRUE(build.otherBuild);
  EXPECT_EQ(build.memoryStamp, 0x60000000u);

  // Edited to hide: entry point and a section's flags, told one by one.
  std::vector<uint8_t> edited = same;
  Put32(edited, kEntryOffset, 0x1080);
  Put32(edited, kFirstFlagsOffset, 0xE0000020);
  const HeaderDifferences edit = CompareLoadedHeaders(View(edited), View(file), headers);
  EXPECT_FALSE(edit.otherBuild);
  EXPECT_TRUE(edit.entryPoint);
  EXPECT_EQ(edit.memoryEntry, 0x1080u);
  EXPECT_EQ(edit.fileEntry, 0x1010u);
  EXPECT_EQ(edit.entryOffset, kEntryOffset);
  ASSERT_EQ(edit.flagCount, 1u);
  EXPECT_EQ(edit.flags[0].memory, 0xE0000020u);
  EXPECT_EQ(edit.flags[0].file, kCodeSection);
  EXPECT_EQ(edit.flags[0].offset, kFirstFlagsOffset);

  // Erased: nothing to read in memory.
  const std::vector<uint8_t> erased(0x400, 0);
  const HeaderDifferences gone = CompareLoadedHeaders(View(erased), View(file), headers);
  EXPECT_TRUE(gone.erased);
  EXPECT_FALSE(gone.otherBuild);
}

// Each header field changed in memory alone: those no loader changes say the file is not the
// loaded image and are named; those a loader or a debugger writes say nothing of the file.
TEST(ModuleIdentity, TheFieldsNoLoaderChangesTellAnotherFile) {
  constexpr uint32_t kOptional = kPeOffset + 24;
  constexpr uint32_t kFirstSection = kOptional + 224;
  const struct {
    const char* what;
    uint32_t offset; // of the 32-bit field changed in memory
    uint32_t field;  // the ImageField bit it sets; 0 for none
    const char* named;
  } cases[] = {
      {"time stamp", kStampOffset, kFieldTimeStamp, "time stamp"},
      {"checksum", kOptional + 64, kFieldChecksum, "checksum"},
      {"entry point", kEntryOffset, kFieldEntryPoint, "entry point"},
      {"SizeOfImage", kOptional + 56, kFieldSizeOfImage, "SizeOfImage"},
      {"SizeOfHeaders", kOptional + 60, kFieldSizeOfHeaders, "SizeOfHeaders"},
      {"SizeOfCode", kOptional + 4, kFieldSizeOfCode, "SizeOfCode"},
      {"SizeOfInitializedData", kOptional + 8, kFieldSizeOfInitializedData, "SizeOfInitializedData"},
      {"SizeOfUninitializedData", kOptional + 12, kFieldSizeOfUninitializedData, "SizeOfUninitializedData"},
      {"BaseOfCode", kOptional + 20, kFieldBaseOfCode, "BaseOfCode"},
      {"BaseOfData", kOptional + 24, kFieldBaseOfData, "BaseOfData"},
      {"SectionAlignment", kOptional + 32, kFieldSectionAlignment, "SectionAlignment"},
      {"FileAlignment", kOptional + 36, kFieldFileAlignment, "FileAlignment"},
      {"a section's raw size", kFirstSection + 16, kFieldSectionTable, "section table"},
      {"a section's raw data pointer", kFirstSection + 20, kFieldSectionTable, "section table"},
      {"a section's virtual size", kFirstSection + 8, kFieldSectionTable, "section table"},
      // The loader writes the base it relocated the image to.
      {"ImageBase", kOptional + 28, 0, ""},
      // Bound imports, which the loader may redo, and the other directories.
      {"the bound import directory", kOptional + 96 + 8 * 11, 0, ""},
      {"the import address table directory", kOptional + 96 + 8 * 12 + 4, 0, ""},
      // Told by a Header line of their own, as an edit.
      {"a section's flags", kFirstFlagsOffset, 0, ""},
  };
  const std::vector<uint8_t> file = Image();
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(View(file), &headers), PeStatus::Ok);
  const std::vector<uint8_t> same(file.begin(), file.begin() + 0x400);
  EXPECT_EQ(CompareLoadedHeaders(View(same), View(file), headers).imageFields, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> memory = same;
    uint32_t value = 0;
    ASSERT_TRUE(View(memory).Read32(c.offset, &value));
    Put32(memory, c.offset, value + 0x10);
    const HeaderDifferences differences = CompareLoadedHeaders(View(memory), View(file), headers);
    EXPECT_FALSE(differences.otherBuild);
    EXPECT_EQ(differences.imageFields, c.field);
    EXPECT_EQ(differences.FileNotTheImage(), c.field != 0);
    char named[256];
    FormatImageFields(named, sizeof named, differences.imageFields, FieldNaming::Line);
    EXPECT_STREQ(named, c.named);
  }
}

TEST(ModuleIdentity, FieldsAreNamedInOneOrderForTheLineAndTheRecord) {
  const uint32_t fields = kFieldSectionTable | kFieldTimeStamp | kFieldSizeOfImage;
  char out[256];
  FormatImageFields(out, sizeof out, fields, FieldNaming::Line);
  EXPECT_STREQ(out, "time stamp, SizeOfImage, section table");
  FormatImageFields(out, sizeof out, fields, FieldNaming::Record);
  EXPECT_STREQ(out, "time_stamp,size_of_image,section_table");
  char cut[8];
  FormatImageFields(cut, sizeof cut, fields, FieldNaming::Line);
  EXPECT_STREQ(cut, "time st");
}

} // namespace
