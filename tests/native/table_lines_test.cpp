#include "core/table_lines.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The copy is unchecked, so name and its NUL must fit the slot's field; the longest used here has
// 255 characters.
ImportSlot Named(const char* name) {
  ImportSlot slot;
  std::strcpy(slot.name, name);
  return slot;
}

ImportSlot ByOrdinal(uint16_t ordinal) {
  ImportSlot slot;
  slot.byOrdinal = true;
  slot.ordinal = ordinal;
  return slot;
}

// Runs a formatter into a buffer of capacity bytes and checks the length it gives.
template <typename Format>
std::string Text(size_t capacity, Format format) {
  // The extra byte is a guard just past the capacity handed to the formatter.
  std::vector<char> out(capacity + 1, 'x');
  const size_t length = format(out.data(), capacity);
  EXPECT_EQ(out[capacity], 'x'); // nothing written beyond
  // With no capacity there is no terminator to find, so strlen must not run and the returned
  // length goes unchecked.
  if (capacity == 0) return "";
  EXPECT_EQ(length, std::strlen(out.data()));
  return out.data();
}

TEST(TableLines, IatLines) {
  const auto redirected = [](char* out, size_t capacity) {
    return FormatIatLine(out, capacity, 0x00402010, "kernel32.dll", Named("CreateFileA"), 0x10001230,
                         "hookdll.dll!MyCreateFile");
  };
  EXPECT_EQ(Text(kTableLineCapacity, redirected),
            "Iat - [0x00402010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatIatLine(out, capacity, 0x402014, "ws2_32.dll", ByOrdinal(23), 0xA30000,
                                   "outside every module (private, RWX)");
            }),
            "Iat - [0x00402014] ws2_32.dll!#23 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatIatNotCheckedLine(out, capacity, 0x402018, "kernel32.dll", Named("Loop"),
                                             "forwarder loop");
            }),
            "Iat - [0x00402018] kernel32.dll!Loop: forwarder loop, not checked");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatIatNotCheckedLine(out, capacity, 0x40201C, "kernel32.dll", Named(""),
                                             "import name outside the file");
            }),
            "Iat - [0x0040201C] kernel32.dll: import name outside the file, not checked");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatImportProblemLine(out, capacity, 2, "kernel32.dll",
                                             "import lookup table cut by the end of the file");
            }),
            "Iat - import 2 (kernel32.dll): import lookup table cut by the end of the file");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatImportProblemLine(out, capacity, 5, "", "imported module's name outside the file");
            }),
            "Iat - import 5: imported module's name outside the file");
}

TEST(TableLines, EatLines) {
  ExportEntry crc32;
  crc32.name = "crc32";
  crc32.ordinal = 5;
  ExportEntry unnamed;
  unnamed.ordinal = 7;
  const auto eat = [](const ExportEntry* entry, uint32_t ordinal) {
    return Text(kTableLineCapacity, [=](char* out, size_t capacity) {
      return FormatEatLine(out, capacity, 0x630A1234, "zlib1.dll", entry, ordinal, 0x00A30000,
                           "outside every module (private, RWX)");
    });
  };
  EXPECT_EQ(eat(&crc32, 5), "Eat - [0x630A1234] zlib1.dll!crc32 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(eat(&unnamed, 7), "Eat - [0x630A1234] zlib1.dll!#7 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(eat(nullptr, 8), "Eat - [0x630A1234] zlib1.dll!#8 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatEatProblemLine(out, capacity, "zlib1.dll", "12 more entries differ");
            }),
            "Eat - zlib1.dll: 12 more entries differ");
}

TEST(TableLines, OutsideTextsStayOnOneLineAndFormatsStayConstant) {
  EXPECT_EQ(Text(kTableLineCapacity, [](char* out, size_t capacity) {
              return FormatIatLine(out, capacity, 1, "evil\r\n.dll", Named("%s%n\x7F"), 2, "dest\ttext");
            }),
            "Iat - [0x00000001] evil??.dll!%s%n? -> [0x00000002] dest?text");
}

TEST(TableLines, LinesAreCutToTheirBuffer) {
  // Three texts of 255 characters, the most a name or a destination text holds, fit the line.
  const std::string module(255, 'm');
  const std::string name(255, 'n');
  const std::string destination(255, 'd');
  const auto longest = [&](char* out, size_t capacity) {
    return FormatIatLine(out, capacity, 0x402010, module.c_str(), Named(name.c_str()), 0x10001230,
                         destination.c_str());
  };
  const std::string whole = Text(kTableLineCapacity, longest);
  EXPECT_EQ(whole, "Iat - [0x00402010] " + module + "!" + name + " -> [0x10001230] " + destination);
  EXPECT_EQ(Text(20, longest), whole.substr(0, 19));
  EXPECT_EQ(Text(1, longest), "");
  EXPECT_EQ(Text(0, longest), "");
}

} // namespace
