/*
 * Checks how a code section after the first is classified, how its stretch of memory is matched to
 * bytes of the file, and how the result reads as a line. Each test describes one section; Module
 * builds a PE file around it, reads the headers back and hands both to PlanCodeSection, whose
 * result is checked directly or through Line. The base, the file layout and the top of the address
 * space follow the debuggee's width, so the same expectations serve 32 and 64 bits.
 */
#include "core/pe/code_sections.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/native/in_width.h"
#include "tests/support/pe_builder.h"

namespace {

// The code flag 0x20 with execute 0x20000000, read 0x40000000 and write 0x80000000.
constexpr uint32_t kExecuteWrite = 0xE0000020;

// The tests run in a debuggee of each width, on files of its layout, loaded at a base of its own.
class CodeSections : public InWidth {};
// The 64-bit base lies above 4 GB, so an address cut to 32 bits anywhere on the way would fail the
// comparisons.
uint64_t Base() { return TargetWidth() == CodeWidth::Bits64 ? 0x140000000ull : 0x00400000; }
PeBuilder Builder() { return PeBuilder(TargetWidth()); }

// A first section and one further section at RVA 0x2000 (raw data at 0x600), built into a file.
struct Module {
  std::vector<uint8_t> image;
  PeHeaders pe;

  // The section's values are its RVA, virtual size, raw pointer and raw size, then characteristics
  // and name where given. The builder comes by value with the case's own settings already made.
  // EXPECT is used because GoogleTest's ASSERT macros return from the function, which a
  // constructor does not allow.
  explicit Module(TestSection further, PeBuilder builder = Builder()) {
    builder.AddSection(further);
    image = builder.Build();
    EXPECT_EQ(ReadPeHeaders(File(), &pe), PeStatus::Ok);
    EXPECT_EQ(pe.width, TargetWidth());
  }
  // A view into image, valid only while this Module lives and its image is unchanged.
  ByteView File() const { return ByteView{image.data(), static_cast<uint32_t>(image.size())}; }
  // Index 1 is the further section, as the builder brings the first one itself.
  CodeSection Plan(uint32_t index = 1, uint64_t base = Base()) const {
    return PlanCodeSection(File(), pe, index, base);
  }
};

// Also checks that the returned length is that of the text actually written, cut or not. The
// capacity must be at least 1 to hold the NUL.
std::string Line(const CodeSection& section, size_t capacity = 128) {
  std::vector<char> out(capacity, 'x');
  const size_t length = FormatCodeSectionLine(out.data(), capacity, section);
  EXPECT_EQ(length, std::string(out.data()).size());
  return out.data();
}

struct KindCase {
  const char* what;
  uint32_t characteristics;
  CodeSectionKind kind;
};

// Neither the code flag nor the read flag decides: execute alone is compared, while the code flag
// without execute is not code. Write together with execute gives a kind of its own.
TEST_P(CodeSections, TheExecuteFlagMakesCodeAndTheWriteFlagKeepsItFromComparison) {
  const KindCase cases[] = {
      {"code, execute, read", kCodeSection, CodeSectionKind::Compared},
      {"execute and read without the code flag", 0x60000000, CodeSectionKind::Compared},
      {"execute only", 0x20000000, CodeSectionKind::Compared},
      {"code flag, read, no execute", 0x40000020, CodeSectionKind::NotCode},
      {"data, read, write", kDataSection, CodeSectionKind::NotCode},
      {"read-only data", kReadOnlySection, CodeSectionKind::NotCode},
      {"code, execute, read, write", kExecuteWrite, CodeSectionKind::ExecutableWritable},
      {"execute and write only", 0xA0000000, CodeSectionKind::ExecutableWritable},
  };
  for (const KindCase& c : cases) {
    const Module module({0x2000, 0x100, 0x600, 0x200, c.characteristics});
    EXPECT_EQ(module.Plan().kind, c.kind) << c.what;
  }
}

TEST_P(CodeSections, AFurtherSectionIsPlannedByTheFirstSectionsRules) {
  const Module module({0x2000, 0x180, 0x600, 0x200, kCodeSection, ".itext"});
  const CodeSection section = module.Plan();
  ASSERT_EQ(section.kind, CodeSectionKind::Compared);
  EXPECT_STREQ(section.name, ".itext");
  EXPECT_EQ(section.address, Base() + 0x2000);
  EXPECT_EQ(section.plan.memoryStart, Base() + 0x2000);
  EXPECT_EQ(section.plan.fileOffset, 0x600u);
  EXPECT_EQ(section.plan.length, 0x180u); // the virtual size, below the raw size
  EXPECT_EQ(section.plan.fileLength, 0x180u);
  EXPECT_FALSE(section.plan.iatLeftOut);
}

// length is the stretch in memory, fileLength the part of it that the file has bytes for. The two
// differ when raw data is short or the file ends early.
struct PlanCase {
  const char* what;
  TestSection section;
  PeBuilder builder;
  uint32_t length;
  uint32_t fileLength;
  uint32_t fileOffset;
};

TEST_P(CodeSections, StretchIsBoundedByTheImageAndTheFile) {
  // Worked through: an image of 0x2100 leaves 0x100 bytes from RVA 0x2000; a file of 0x650 holds
  // 0x50 bytes from offset 0x600 while the memory length stays 0x200; an IAT of 0x30 moves the
  // offset to 0x630 and leaves 0x1D0.
  const PlanCase cases[] = {
      {"no virtual size: as large as the raw data", {0x2000, 0, 0x600, 0x200}, Builder(), 0x200, 0x200, 0x600},
      {"raw data shorter than the section", {0x2000, 0x400, 0x600, 0x80}, Builder(), 0x400, 0x80, 0x600},
      {"cut by the size of image", {0x2000, 0x400, 0x600, 0x400}, Builder().SizeOfImage(0x2100), 0x100, 0x100, 0x600},
      {"starts beyond the image", {0x5000, 0x100, 0x600, 0x200}, Builder(), 0, 0, 0x600},
      {"cut by the end of the file", {0x2000, 0x200, 0x600, 0x200}, Builder().FileSize(0x650), 0x200, 0x50, 0x600},
      {"raw data wholly beyond the file", {0x2000, 0x200, 0x900, 0x200}, Builder().FileSize(0x800), 0x200, 0, 0x900},
      {"IAT opening it is left out", {0x2000, 0x200, 0x600, 0x200}, Builder().Iat(0x2000, 0x30), 0x1D0, 0x1D0, 0x630},
  };
  for (const PlanCase& c : cases) {
    const Module module(c.section, c.builder);
    const CodeSection section = module.Plan();
    ASSERT_EQ(section.kind, CodeSectionKind::Compared) << c.what;
    EXPECT_EQ(section.plan.length, c.length) << c.what;
    EXPECT_EQ(section.plan.fileLength, c.fileLength) << c.what;
    EXPECT_EQ(section.plan.fileOffset, c.fileOffset) << c.what;
    // Holds for every row: the file part is never longer than the stretch in memory.
    EXPECT_LE(section.plan.fileLength, section.plan.length) << c.what;
  }
}

TEST_P(CodeSections, OnlyFurtherSectionsThatExistAreListed) {
  const Module module({0x2000, 0x100, 0x600, 0x200});
  EXPECT_EQ(module.Plan(0).kind, CodeSectionKind::NotCode); // the first belongs to PlanStretch
  EXPECT_EQ(module.Plan(2).kind, CodeSectionKind::NotCode);
  // The largest index would become 0 if one were added to it, so this catches a bounds check that
  // wraps.
  EXPECT_EQ(module.Plan(UINT32_MAX).kind, CodeSectionKind::NotCode);
}

TEST_P(CodeSections, Lines) {
  const Module compared({0x2000, 0x1000, 0x600, 0x200, kCodeSection, ".itext"});
  const std::string at = "[" + AddressHex(Base() + 0x2000) + "] ";
  EXPECT_EQ(Line(compared.Plan()), "[section .itext] " + at + "512 bytes"); // what the file holds
  // The image is enlarged to 0x6000 so that the section at 0x5000 lies inside it; with the
  // builder's own size it would start beyond the end.
  const Module writable({0x5000, 0x100, 0x600, 0x200, kExecuteWrite, ".text2"}, Builder().SizeOfImage(0x6000));
  EXPECT_EQ(Line(writable.Plan()),
            "[section .text2] [" + AddressHex(Base() + 0x5000) + "] executable and writable, not compared");
  // An IAT of 0x101 bytes is one more than the section's 0x100, the smallest size that is refused.
  const Module iat({0x2000, 0x100, 0x600, 0x200, kCodeSection, ".text2"}, Builder().Iat(0x2000, 0x101));
  const CodeSection tooLarge = iat.Plan();
  EXPECT_EQ(tooLarge.kind, CodeSectionKind::NotPlanned);
  EXPECT_EQ(Line(tooLarge), "[section .text2] " + at + "IAT larger than the section, not compared");
  EXPECT_EQ(Line(compared.Plan(2)), "");
}

// A section that would pass the top of the debuggee's address space is not compared, and its line
// says which address space: a 32-bit debuggee's wraps to 0 there, a 64-bit one's does not.
TEST_P(CodeSections, ASectionPastTheTopOfTheAddressSpaceIsNotCompared) {
  const Module compared({0x2000, 0x1000, 0x600, 0x200, kCodeSection, ".itext"});
  // Adding the RVA 0x2000 puts the section's start exactly at the top, the first address outside.
  // Printed in 32 bits that is 0x00000000.
  const CodeSection top = compared.Plan(1, AddressSpaceTop() - 0x2000);
  EXPECT_EQ(top.kind, CodeSectionKind::NotPlanned);
  EXPECT_EQ(Line(top),
            GetParam() == CodeWidth::Bits64
                ? "[section .itext] [0x0000800000000000] image outside the 64-bit address space, not compared"
                : "[section .itext] [0x00000000] image outside the 32-bit address space, not compared");
}

TEST_P(CodeSections, NameBytesThatWouldBreakTheLineAreShownAsQuestionMarks) {
  // The literal is split because a hex escape takes in every hex digit after it, and c and d are
  // such digits. Its first eight bytes end at the c, so the d is lost.
  const Module module({0x2000, 0x100, 0x600, 0x200, kCodeSection,
                       "a\r\nb%s\x7F"
                       "cd"});
  EXPECT_STREQ(module.Plan().name,
               "a\r\nb%s\x7F"
               "c"); // the header's eight bytes only
  // Only the line replaces bytes; the name in the plan keeps them, as checked above. The %s comes
  // out unchanged, so the name must reach the formatter as an argument and not as part of a
  // format.
  EXPECT_EQ(Line(module.Plan()), "[section a??b%s?c] [" + AddressHex(Base() + 0x2000) + "] 256 bytes");
}

TEST_P(CodeSections, NameBytesFromTheHighHalfAreShownAsQuestionMarksToo) {
  // A name is eight raw bytes, no text of any code page: a lead byte of a double-byte code page
  // (0xB0, 0x81) would take the next byte with it, and any high byte garbles a line read as ASCII.
  struct NameCase {
    const char* what;
    const char* name;
    const char* shown;
  } const cases[] = {
      {"a lead byte before a letter",
       ".\xB0"
       "A\x81[",
       ".?A?["},
      {"the top byte and the first high one", "\xFF\x80x", "??x"},
      {"control, delete and high bytes together",
       "\x01\x1F\x7F\x80\xFE"
       "abc",
       "?????abc"},
      {"eight high bytes, no NUL among them", "\x90\x91\x92\x93\x94\x95\x96\x97", "????????"},
      {"printable ASCII stays", " ~!{}%d", " ~!{}%d"},
  };
  for (const NameCase& c : cases) {
    const Module module({0x2000, 0x100, 0x600, 0x200, kCodeSection, c.name});
    EXPECT_EQ(Line(module.Plan()),
              std::string("[section ") + c.shown + "] [" + AddressHex(Base() + 0x2000) + "] 256 bytes")
        << c.what;
    // The same name again through the other wording of the line, which has to replace the bytes as
    // well.
    const Module writable({0x5000, 0x100, 0x600, 0x200, kExecuteWrite, c.name}, Builder().SizeOfImage(0x6000));
    EXPECT_EQ(Line(writable.Plan()), std::string("[section ") + c.shown + "] [" + AddressHex(Base() + 0x5000) +
                                         "] executable and writable, not compared")
        << c.what;
  }
}

TEST_P(CodeSections, LineIsCutToItsBuffer) {
  const Module module({0x2000, 0x100, 0x600, 0x200, kCodeSection, ".itext"});
  // Twelve bytes hold eleven characters and the NUL; a capacity of 1 leaves room for the NUL
  // alone.
  EXPECT_EQ(Line(module.Plan(), 12), "[section .i");
  EXPECT_EQ(Line(module.Plan(), 1), "");
}

INSTANTIATE_FOR_BOTH_WIDTHS(CodeSections);

} // namespace
