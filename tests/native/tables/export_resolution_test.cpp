#include "core/tables/export_resolution.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_check_fixture.h"
#include "tests/native/in_width.h"
#include "tests/support/pe_builder.h"

namespace {

constexpr uint32_t kA = 0x10000000;
constexpr uint32_t kB = 0x20000000;
constexpr uint32_t kC = 0x30000000;

// A 64-bit debuggee's modules lie above 4 GB: their bases are raised by this much there, so that
// an address cut to 32 bits shows.
uint64_t High() { return TargetWidth() == CodeWidth::Bits64 ? 0x7FF000000000ull : 0; }

ExportQuery Named(const char* name, uint16_t hint = 0) {
  ExportQuery query;
  std::strcpy(query.name, name);
  query.hint = hint;
  return query;
}

ExportQuery ByOrdinal(uint32_t ordinal) {
  ExportQuery query;
  query.byOrdinal = true;
  query.ordinal = ordinal;
  return query;
}

// A chain of forwarders across three modules, a loop, ordinal forwarders, an API set and every
// malformed forwarder text.
std::vector<TestModule> Modules() {
  return {
      {"a.dll",
       High() + kA,
       {{"Plain", 0x1100},
        {"ToB", 0, "B.Middle"},      // a -> b -> c
        {"ToBByOrdinal", 0, "b.#3"}, // ordinal 3 of b: Seven
        {"Loop", 0, "b.Back"},       // a -> b -> a
        {"Self", 0, "a.Self"},
        {"ToApiSet", 0, "api-ms-win-core-file-l1-1-0.CreateFileW"},
        {"ToUnreadable", 0, "unread.Anything"},
        {"", 0x1600}}}, // ordinal 8, no name
      {"B.DLL",
       High() + kB,
       {{"Middle", 0, "c.dll.End"}, // split at the last dot
        {"Back", 0, "A.Loop"},
        {"Seven", 0x1300}}},
      {"c.dll", High() + kC, {{"End", 0x1400}}},
      {"unread.dll", High() + 0x40000000, {{"Anything", 0x1100}}, 1, false},
  };
}

struct ResolveCase {
  const char* what;
  const char* module;
  ExportQuery query;
  ResolveStatus status;
  uint32_t address; // when Found; raised by High()
  uint32_t forwarders;
};

// In a debuggee of either width, on module files of its layout.
class ForwardersInWidth : public InWidth {};

TEST_P(ForwardersInWidth, AreFollowedAndTheirFaultsTold) {
  TestModules modules(Modules());
  const ModuleSet set = modules.Set();
  const ResolveCase cases[] = {
      {"plain export", "a.dll", Named("Plain"), ResolveStatus::Found, kA + 0x1100, 0},
      {"by ordinal", "a.dll", ByOrdinal(8), ResolveStatus::Found, kA + 0x1600, 0},
      {"chain a -> b -> c", "a.dll", Named("ToB"), ResolveStatus::Found, kC + 0x1400, 2},
      {"ordinal forwarder", "a.dll", Named("ToBByOrdinal"), ResolveStatus::Found, kB + 0x1300, 1},
      {"loop a -> b -> a", "a.dll", Named("Loop"), ResolveStatus::ForwarderLoop, 0, 2},
      {"forwarder to itself", "a.dll", Named("Self"), ResolveStatus::ForwarderLoop, 0, 1},
      {"API set not loaded", "a.dll", Named("ToApiSet"), ResolveStatus::ModuleNotLoaded, 0, 1},
      {"table unreadable on the way", "a.dll", Named("ToUnreadable"), ResolveStatus::ExportsUnreadable, 0, 1},
      {"no such name", "a.dll", Named("Missing"), ResolveStatus::ExportMissing, 0, 0},
      {"no such ordinal", "a.dll", ByOrdinal(9), ResolveStatus::ExportMissing, 0, 0},
      {"name is case-sensitive", "a.dll", Named("plain"), ResolveStatus::ExportMissing, 0, 0},
  };
  for (const ResolveCase& c : cases) {
    const uint32_t index = FindModuleByName(set, c.module, 0);
    ASSERT_LT(index, set.count) << c.what;
    const Resolution r = ResolveExport(set, index, c.query);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << ResolveStatusText(r.status);
    if (c.status == ResolveStatus::Found) EXPECT_EQ(r.address, High() + c.address) << c.what;
    EXPECT_EQ(r.forwarders, c.forwarders) << c.what;
  }
}

INSTANTIATE_FOR_BOTH_WIDTHS(ForwardersInWidth);

TEST(ExportResolution, AModuleNotLoadedLeavesWhatTheForwarderAsksFor) {
  TestModules modules(Modules());
  const Resolution r = ResolveExport(modules.Set(), 0, Named("ToApiSet"));
  ASSERT_EQ(r.status, ResolveStatus::ModuleNotLoaded);
  EXPECT_EQ(r.module, modules.Set().count);
  EXPECT_FALSE(r.last.byOrdinal);
  EXPECT_STREQ(r.last.name, "CreateFileW");
}

// d.dll: f0 -> d.f1 -> ... -> d.f<n>, which is code.
std::vector<TestModule> Chain(uint32_t forwarders) {
  TestModule d{"d.dll", kA, {}};
  for (uint32_t i = 0; i < forwarders; ++i)
    d.exports.push_back({"f" + std::to_string(i), 0, "d.f" + std::to_string(i + 1)});
  d.exports.push_back({"f" + std::to_string(forwarders), 0x1100});
  return {d};
}

TEST(ExportResolution, ForwardersAreFollowedSixteenDeep) {
  TestModules sixteen(Chain(kMaxForwarders));
  const Resolution found = ResolveExport(sixteen.Set(), 0, Named("f0"));
  EXPECT_EQ(found.status, ResolveStatus::Found);
  EXPECT_EQ(found.address, kA + 0x1100);
  EXPECT_EQ(found.forwarders, kMaxForwarders);

  TestModules seventeen(Chain(kMaxForwarders + 1));
  const Resolution deep = ResolveExport(seventeen.Set(), 0, Named("f0"));
  EXPECT_EQ(deep.status, ResolveStatus::TooManyForwarders);
  EXPECT_EQ(deep.forwarders, kMaxForwarders);
}

TEST(ExportResolution, MalformedForwardersAreTold) {
  const char* const texts[] = {"nodot", ".Name", "b.", "b.#", "b.#12a", "b.#65536", "b.#000001", "b.#-1"};
  const TestModule b{"b.dll", kB, {{"Seven", 0x1300}}};
  TestModule m{"m.dll", kA, {}};
  for (const char* text : texts) m.exports.push_back({text, 0, text}); // each named after its text
  TestModules modules({m, b});
  for (const char* text : texts) {
    const Resolution r = ResolveExport(modules.Set(), 0, Named(text));
    EXPECT_EQ(r.status, ResolveStatus::ForwarderMalformed) << text;
    EXPECT_EQ(r.last.name, std::string(text)) << text; // what was asked for, untouched
  }
  // Five digits, leading zeros and all, are an ordinal.
  TestModules fine({{"m.dll", kA, {{"F", 0, "b.#00001"}}}, b});
  EXPECT_EQ(ResolveExport(fine.Set(), 0, Named("F")).address, kB + 0x1300);
}

TEST(ExportResolution, AnUnreadableForwarderTextIsTold) {
  // The directory covers its whole section, and the forwarder's text runs to the end of the file
  // without a NUL.
  TestModule m{"m.dll", kA, {{"F", 0, "b.G"}}};
  m.spoil = [](std::vector<uint8_t>& image, const ExportLayout& layout) {
    const uint32_t end = kExportFileOffset + kExportSectionSize;
    Put32(image, kExportFileOffset + layout.functions, kExportRva + kExportSectionSize - 3);
    for (uint32_t i = end - 3; i < end; ++i) image[i] = 'x';
    Put32(image, 0x80 + 24 + 96 + 4, kExportSectionSize); // export directory's size
  };
  TestModules modules({m});
  const ExportTable* table = modules.Get(0);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 1u);
  ASSERT_TRUE(table->entries[0].forwarded);
  ASSERT_EQ(table->entries[0].forwarder, nullptr);
  EXPECT_EQ(ResolveExport(modules.Set(), 0, Named("F")).status, ResolveStatus::ForwarderUnreadable);
}

TEST(ExportResolution, TheHintIsTriedFirstButAnyNameIsFound) {
  TestModules modules({{"m.dll", kA, {{"Alpha", 0x1100}, {"Beta", 0x1200}, {"Gamma", 0x1300}}}});
  const ExportTable& table = *modules.Get(0);
  EXPECT_EQ(FindExport(table, Named("Beta", 1))->rva, 0x1200u);      // right hint
  EXPECT_EQ(FindExport(table, Named("Beta", 2))->rva, 0x1200u);      // wrong one
  EXPECT_EQ(FindExport(table, Named("Beta", 0xFFFF))->rva, 0x1200u); // beyond the table
  EXPECT_EQ(FindExport(table, Named("Delta", 1)), nullptr);
  EXPECT_EQ(FindExport(table, ByOrdinal(3))->rva, 0x1300u);
}

TEST(ExportResolution, ModulesAreFoundByNameAsTheLoaderReadsIt) {
  const LoadedModule list[] = {{"KERNEL32.dll", kA, 0x1000},
                               {"kernel32.exe", kB, 0x1000},
                               {"ws2_32.DLL", kC, 0x1000},
                               {"kernel32.dll", 0x50000000, 0x1000}};
  const ModuleSet set{list, 4, nullptr};
  EXPECT_EQ(FindModuleByName(set, "kernel32.dll", 0), 0u);
  EXPECT_EQ(FindModuleByName(set, "Kernel32.DLL", 1), 3u); // the next one of the name
  EXPECT_EQ(FindModuleByName(set, "KERNEL32", 0), 0u);     // ".dll" is understood
  EXPECT_EQ(FindModuleByName(set, "kernel32.exe", 0), 1u);
  EXPECT_EQ(FindModuleByName(set, "WS2_32", 0), 2u);
  EXPECT_EQ(FindModuleByName(set, "kernel", 0), 4u);
  EXPECT_EQ(FindModuleByName(set, "kernel32.dll.mui", 0), 4u);
  EXPECT_EQ(FindModuleByName(set, "kernel32.d", 0), 4u);
  EXPECT_EQ(FindModuleByName(set, "", 0), 4u);
}

TEST(ExportResolution, TheModuleHoldingAnAddress) {
  const LoadedModule list[] = {{"a.dll", 0x10000000, 0x3000}, {"top.dll", 0xFFFF0000, 0x10000}};
  const ModuleSet set{list, 2, nullptr};
  EXPECT_EQ(FindModuleAt(set, 0x10000000), 0u);
  EXPECT_EQ(FindModuleAt(set, 0x10002FFF), 0u);
  EXPECT_EQ(FindModuleAt(set, 0x10003000), 2u);
  EXPECT_EQ(FindModuleAt(set, 0x0FFFFFFF), 2u);
  EXPECT_EQ(FindModuleAt(set, 0xFFFFFFFF), 1u);

  // Above 4 GB: an address with a module's low 32 bits is not in it.
  const LoadedModule wide[] = {{"a.dll", 0x7FF810000000ull, 0x3000}, {"low.dll", 0x10000000, 0x3000}};
  const ModuleSet wideSet{wide, 2, nullptr};
  EXPECT_EQ(FindModuleAt(wideSet, 0x7FF810002FFFull), 0u);
  EXPECT_EQ(FindModuleAt(wideSet, 0x10001000), 1u);
  EXPECT_EQ(FindModuleAt(wideSet, 0x7FF710001000ull), 2u);
  EXPECT_EQ(FindModuleAt(wideSet, 0x7FF810003000ull), 2u);
}

TEST(ExportResolution, StatusTexts) {
  EXPECT_STREQ(ResolveStatusText(ResolveStatus::ForwarderLoop), "forwarder loop");
  EXPECT_STREQ(ResolveStatusText(ResolveStatus::TooManyForwarders), "more than 16 forwarders");
  EXPECT_STREQ(ResolveStatusText(ResolveStatus::ExportsUnreadable), "export table unreadable");
}

} // namespace
