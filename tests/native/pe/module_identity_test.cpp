#include "core/pe/module_identity.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/in_width.h"
#include "tests/support/pe_builder.h"

namespace {

constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kPeOffset = 0x80; // the builder's
constexpr uint32_t kStampOffset = kPeOffset + 8;
constexpr uint32_t kOptional = kPeOffset + 24;
constexpr uint32_t kEntryOffset = kOptional + 16;

ByteView View(const std::vector<uint8_t>& bytes) { return ByteView{bytes.data(), static_cast<uint32_t>(bytes.size())}; }

std::vector<uint8_t> Image(uint32_t sizeOfImage = 0x4000, CodeWidth width = CodeWidth::Bits32) {
  std::vector<uint8_t> image = PeBuilder(width).SizeOfImage(sizeOfImage).Build();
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

// A 64-bit debuggee's views of a module above 4 GB: one that differs only in the high half of an
// address disagrees, and the address is told with all its digits.
class WideModuleViews : public ::testing::Test {
protected:
  void SetUp() override { UseTargetWidth(CodeWidth::Bits64); }
  void TearDown() override { UseTargetWidth(saved_); }

private:
  const CodeWidth saved_ = TargetWidth();
};

TEST_F(WideModuleViews, DifferOnlyInTheHighHalf) {
  constexpr uint64_t kWideBase = 0x7FF812340000ull;
  const std::vector<uint8_t> file = Image(0x4000, CodeWidth::Bits64);
  PeHeaders headers;
  ASSERT_EQ(ReadPeHeaders(View(file), &headers), PeStatus::Ok);
  const ViewsCase cases[] = {
      {"all agree", [](ModuleViews&) {}, IdentityStatus::Trusted, ""},
      {"the record's base cut to 32 bits", [](ModuleViews& v) { v.hostBase = 0x12340000; },
       IdentityStatus::HostRecordOfAnother,
       "the debugger's record is of the module at 0x0000000012340000 (0x4000 bytes)"},
      {"inside an image whose base differs above 4 GB",
       [](ModuleViews& v) {
         v.hostRecord = false;
         v.allocationBase = 0x7FF712340000ull;
       },
       IdentityStatus::NotMapped, "no image is mapped at the base: it lies inside the image at 0x00007FF712340000"},
  };
  for (const ViewsCase& c : cases) {
    ModuleViews views = Agreeing();
    views.base = views.hostBase = views.allocationBase = kWideBase;
    c.change(views);
    const IdentityCheck check = CheckModuleViews(views, View(file), headers);
    EXPECT_EQ(check.status, c.status) << c.what;
    EXPECT_EQ(std::string(check.reason), c.reason) << c.what;
    EXPECT_EQ(MappedAsListed(views), views.allocationBase == kWideBase) << c.what;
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

// Where the header parts of a built file of either layout lie.
struct HeaderPlaces {
  uint32_t directories;  // the data directories, from the PE signature
  uint32_t firstSection; // the first section header, from the PE signature
};

HeaderPlaces PlacesOf(CodeWidth width) {
  const PeBuilder builder(width);
  return {24 + builder.DirectoriesOffset(), builder.SectionTableOffset() - kPeOffset};
}

// The headers of a file of the test's layout, read as a loader of the test's width reads them.
class LoadedHeaders : public InWidth {
protected:
  void SetUp() override {
    InWidth::SetUp();
    file_ = Image(0x4000, GetParam());
    ASSERT_EQ(ReadPeHeaders(View(file_), &headers_), PeStatus::Ok);
    ASSERT_EQ(headers_.width, GetParam());
    same_.assign(file_.begin(), file_.begin() + 0x400);
  }
  HeaderDifferences Compare(const std::vector<uint8_t>& memory) const {
    return CompareLoadedHeaders(View(memory), View(file_), headers_);
  }
  // The memory's headers with the 32-bit field at offset (from the PE signature) changed.
  std::vector<uint8_t> Changed(uint32_t offset) const {
    std::vector<uint8_t> memory = same_;
    Put32(memory, kPeOffset + offset, Get32(memory, kPeOffset + offset) + 0x10);
    return memory;
  }

  std::vector<uint8_t> file_;
  PeHeaders headers_;
  std::vector<uint8_t> same_; // the headers in memory as the file has them
};

TEST_P(LoadedHeaders, TellAnotherBuildFromAnEdit) {
  EXPECT_FALSE(Compare(same_).Any());

  // Rebuilt: a new time stamp alone is an edit of the stamp, not another build.
  std::vector<uint8_t> stamp = same_;
  Put32(stamp, kStampOffset, 0x60000000);
  EXPECT_FALSE(Compare(stamp).otherBuild);

  // Another build: a new stamp and another section table.
  std::vector<uint8_t> other =
      PeBuilder(GetParam()).SizeOfImage(0x4000).ClearSections().AddSection({0x1000, 0x180, 0x400, 0x200}).Build();
  Put32(other, kStampOffset, 0x60000000);
  other.resize(0x400);
  const HeaderDifferences build = Compare(other);
  EXPECT_TRUE(build.otherBuild);
  EXPECT_EQ(build.memoryStamp, 0x60000000u);

  // Edited to hide: entry point and a section's flags, told one by one.
  const uint32_t flagsOffset = kPeOffset + PlacesOf(GetParam()).firstSection + 36;
  std::vector<uint8_t> edited = same_;
  Put32(edited, kEntryOffset, 0x1080);
  Put32(edited, flagsOffset, 0xE0000020);
  const HeaderDifferences edit = Compare(edited);
  EXPECT_FALSE(edit.otherBuild);
  EXPECT_TRUE(edit.entryPoint);
  EXPECT_EQ(edit.memoryEntry, 0x1080u);
  EXPECT_EQ(edit.fileEntry, 0x1010u);
  EXPECT_EQ(edit.entryOffset, kEntryOffset);
  ASSERT_EQ(edit.flagCount, 1u);
  EXPECT_EQ(edit.flags[0].memory, 0xE0000020u);
  EXPECT_EQ(edit.flags[0].file, kCodeSection);
  EXPECT_EQ(edit.flags[0].offset, flagsOffset);

  // Erased: nothing to read in memory.
  const std::vector<uint8_t> erased(0x400, 0);
  const HeaderDifferences gone = Compare(erased);
  EXPECT_TRUE(gone.erased);
  EXPECT_FALSE(gone.otherBuild);
}

struct FieldCase {
  const char* what;
  uint32_t offset; // of the 32-bit field changed in memory, from the PE signature
  uint32_t field;  // the ImageField bit it sets; 0 for none
  const char* named;
};

void ExpectFieldsTold(const FieldCase& c, const HeaderDifferences& differences) {
  SCOPED_TRACE(c.what);
  EXPECT_FALSE(differences.otherBuild);
  EXPECT_EQ(differences.imageFields, c.field);
  EXPECT_EQ(differences.FileNotTheImage(), c.field != 0);
  char named[256];
  FormatImageFields(named, sizeof named, differences.imageFields, FieldNaming::Line);
  EXPECT_STREQ(named, c.named);
}

// Each header field changed in memory alone: those no loader changes say the file is not the
// loaded image and are named; those a loader or a debugger writes say nothing of the file.
TEST_P(LoadedHeaders, TheFieldsNoLoaderChangesTellAnotherFile) {
  constexpr uint32_t kOpt = 24;
  const HeaderPlaces at = PlacesOf(GetParam());
  const FieldCase cases[] = {
      {"time stamp", 8, kFieldTimeStamp, "time stamp"},
      {"checksum", kOpt + 64, kFieldChecksum, "checksum"},
      {"entry point", kOpt + 16, kFieldEntryPoint, "entry point"},
      {"SizeOfImage", kOpt + 56, kFieldSizeOfImage, "SizeOfImage"},
      {"SizeOfHeaders", kOpt + 60, kFieldSizeOfHeaders, "SizeOfHeaders"},
      {"SizeOfCode", kOpt + 4, kFieldSizeOfCode, "SizeOfCode"},
      {"SizeOfInitializedData", kOpt + 8, kFieldSizeOfInitializedData, "SizeOfInitializedData"},
      {"SizeOfUninitializedData", kOpt + 12, kFieldSizeOfUninitializedData, "SizeOfUninitializedData"},
      {"BaseOfCode", kOpt + 20, kFieldBaseOfCode, "BaseOfCode"},
      {"SectionAlignment", kOpt + 32, kFieldSectionAlignment, "SectionAlignment"},
      {"FileAlignment", kOpt + 36, kFieldFileAlignment, "FileAlignment"},
      {"a section's raw size", at.firstSection + 16, kFieldSectionTable, "section table"},
      {"a section's raw data pointer", at.firstSection + 20, kFieldSectionTable, "section table"},
      {"a section's virtual size", at.firstSection + 8, kFieldSectionTable, "section table"},
      // Bound imports, which the loader may redo, and the other directories.
      {"the bound import directory", at.directories + 8 * 11, 0, ""},
      {"the import address table directory", at.directories + 8 * 12 + 4, 0, ""},
      // Told by a Header line of their own, as an edit.
      {"a section's flags", at.firstSection + 36, 0, ""},
  };
  EXPECT_EQ(Compare(same_).imageFields, 0u);
  for (const FieldCase& c : cases) ExpectFieldsTold(c, Compare(Changed(c.offset)));
}

// The loader writes the base it relocated the image to: 4 bytes at 28 in PE32, 8 at 24 in PE32+,
// where PE32 has its BaseOfData.
TEST(ModuleIdentity, BaseOfDataIsAFieldOfPe32Alone) {
  const FieldCase pe32[] = {
      {"BaseOfData", 24 + 24, kFieldBaseOfData, "BaseOfData"},
      {"ImageBase", 24 + 28, 0, ""},
  };
  const FieldCase pe32Plus[] = {
      {"ImageBase's low half, where PE32 has BaseOfData", 24 + 24, 0, ""},
      {"ImageBase's high half", 24 + 28, 0, ""},
  };
  const struct {
    CodeWidth width;
    const FieldCase* cases;
  } layouts[] = {{CodeWidth::Bits32, pe32}, {CodeWidth::Bits64, pe32Plus}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(LayoutName(layout.width));
    const std::vector<uint8_t> file = Image(0x4000, layout.width);
    PeHeaders headers;
    ASSERT_EQ(ReadPeHeadersAs(View(file), layout.width, &headers), PeStatus::Ok);
    for (const FieldCase* c = layout.cases; c != layout.cases + 2; ++c) {
      std::vector<uint8_t> memory(file.begin(), file.begin() + 0x400);
      Put32(memory, kPeOffset + c->offset, Get32(memory, kPeOffset + c->offset) + 0x10);
      ExpectFieldsTold(*c, CompareLoadedHeaders(View(memory), View(file), headers));
    }
  }
}

INSTANTIATE_FOR_BOTH_WIDTHS(LoadedHeaders);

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
