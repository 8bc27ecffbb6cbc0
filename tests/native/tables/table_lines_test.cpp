#include "core/tables/table_lines.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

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
  std::vector<char> out(capacity + 1, 'x');
  const size_t length = format(out.data(), capacity);
  EXPECT_EQ(out[capacity], 'x'); // nothing written beyond
  if (capacity == 0) return "";
  EXPECT_EQ(length, std::strlen(out.data()));
  return out.data();
}

// The finding of a slot or an entry, named as the checks name it.
struct Entry {
  std::string name;
  TableFinding finding;

  Entry(uint32_t address, std::string function) : name(std::move(function)) {
    finding.hasEntry = true;
    finding.address = address;
    finding.function = name.c_str();
  }
  Entry(const Entry&) = delete;
  // Leads to destination, which owner holds.
  Entry& To(uint32_t destination, const char* owner) {
    finding.hasDestination = true;
    finding.destination = destination;
    finding.owner = owner;
    return *this;
  }
  Entry& Because(const char* reason) {
    finding.reason = reason;
    return *this;
  }
};

std::string ImportName(const char* module, const ImportSlot& slot) {
  return Text(kTableLineCapacity,
              [&](char* out, size_t capacity) { return FormatImportName(out, capacity, module, slot); });
}

std::string IatLine(const TableFinding& finding, size_t capacity = kTableLineCapacity) {
  return Text(capacity, [&](char* out, size_t c) { return FormatIatLine(out, c, finding); });
}

std::string EatLine(const TableFinding& finding) {
  return Text(kTableLineCapacity, [&](char* out, size_t c) { return FormatEatLine(out, c, finding); });
}

// A line about an import module or the export table as a whole.
TableFinding Whole(const char* module, const char* reason, uint32_t import = 0) {
  TableFinding finding;
  finding.function = module;
  finding.reason = reason;
  finding.import = import;
  return finding;
}

TEST(TableLines, IatLines) {
  EXPECT_EQ(IatLine(Entry(0x00402010, ImportName("kernel32.dll", Named("CreateFileA")))
                        .To(0x10001230, "hookdll.dll!MyCreateFile")
                        .finding),
            "Iat - [0x00402010] kernel32.dll!CreateFileA -> [0x10001230] hookdll.dll!MyCreateFile");
  EXPECT_EQ(IatLine(Entry(0x402014, ImportName("ws2_32.dll", ByOrdinal(23)))
                        .To(0xA30000, "outside every module (private, RWX)")
                        .finding),
            "Iat - [0x00402014] ws2_32.dll!#23 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(IatLine(Entry(0x402018, ImportName("kernel32.dll", Named("Loop"))).Because("forwarder loop").finding),
            "Iat - [0x00402018] kernel32.dll!Loop: forwarder loop, not checked");
  EXPECT_EQ(
      IatLine(Entry(0x40201C, ImportName("kernel32.dll", Named(""))).Because("import name outside the file").finding),
      "Iat - [0x0040201C] kernel32.dll: import name outside the file, not checked");
  EXPECT_EQ(IatLine(Whole("kernel32.dll", "import lookup table cut by the end of the file", 2)),
            "Iat - import 2 (kernel32.dll): import lookup table cut by the end of the file");
  EXPECT_EQ(IatLine(Whole("", "imported module's name outside the file", 5)),
            "Iat - import 5: imported module's name outside the file");
}

TEST(TableLines, EatLines) {
  ExportEntry crc32;
  crc32.name = "crc32";
  crc32.ordinal = 5;
  ExportEntry unnamed;
  unnamed.ordinal = 7;
  const auto eat = [](const ExportEntry* entry, uint32_t ordinal) {
    const std::string name = Text(kTableLineCapacity, [=](char* out, size_t capacity) {
      return FormatExportName(out, capacity, "zlib1.dll", entry, ordinal);
    });
    return EatLine(Entry(0x630A1234, name).To(0x00A30000, "outside every module (private, RWX)").finding);
  };
  EXPECT_EQ(eat(&crc32, 5), "Eat - [0x630A1234] zlib1.dll!crc32 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(eat(&unnamed, 7), "Eat - [0x630A1234] zlib1.dll!#7 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(eat(nullptr, 8), "Eat - [0x630A1234] zlib1.dll!#8 -> [0x00A30000] outside every module (private, RWX)");
  EXPECT_EQ(EatLine(Whole("zlib1.dll", "12 more entries differ")), "Eat - zlib1.dll: 12 more entries differ");
}

TEST(TableLines, OutsideTextsStayOnOneLineAndFormatsStayConstant) {
  EXPECT_EQ(IatLine(Entry(1, ImportName("evil\r\n.dll", Named("%s%n\x7F"))).To(2, "dest\ttext").finding),
            "Iat - [0x00000001] evil??.dll!%s%n? -> [0x00000002] dest?text");
  EXPECT_EQ(IatLine(Whole("evil\r\n.dll", "export table unreadable", 3)),
            "Iat - import 3 (evil??.dll): export table unreadable");
  EXPECT_EQ(EatLine(Whole("evil\r\n.dll", "12 more entries differ")), "Eat - evil??.dll: 12 more entries differ");
}

TEST(TableLines, LinesAreCutToTheirBuffer) {
  // Three texts of 255 characters, the most a name or a destination text holds, fit the line.
  const std::string module(255, 'm');
  const std::string name(255, 'n');
  const std::string destination(255, 'd');
  Entry longest(0x402010, ImportName(module.c_str(), Named(name.c_str())));
  longest.To(0x10001230, destination.c_str());
  const std::string whole = IatLine(longest.finding);
  EXPECT_EQ(whole, "Iat - [0x00402010] " + module + "!" + name + " -> [0x10001230] " + destination);
  EXPECT_EQ(IatLine(longest.finding, 20), whole.substr(0, 19));
  EXPECT_EQ(IatLine(longest.finding, 1), "");
  EXPECT_EQ(IatLine(longest.finding, 0), "");
}

} // namespace
