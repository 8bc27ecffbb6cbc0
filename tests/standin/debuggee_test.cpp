// The test debuggee's hooks and table changes, started through the stand-in and checked in its
// memory through the host's services: each report line must say what really is there.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/standin/services/standin_host.h"

namespace {

using standin::DebuggeeReport;

constexpr uint32_t kPage = 0x1000;

std::vector<uint8_t> Read(uint32_t address, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(HostReadMemory(bytes.data(), address, size, 0), size) << std::hex << address;
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

uint32_t ReadLe32(uint32_t address) { return Le32(Read(address, 4), 0); }

// Where the code at the address leads, decoded from memory as the debuggee writes its hooks; 0 if
// it is none of them.
uint32_t Follow(uint32_t at) {
  std::vector<uint8_t> code = Read(at, 8);
  switch (code[0]) {
  case 0xE9: return at + 5 + Le32(code, 1);
  case 0xEB: return Follow(at + 2 + static_cast<int8_t>(code[1]));
  case 0x68: return code[5] == 0xC3 ? Le32(code, 1) : 0;
  case 0xB8: return code[5] == 0xFF && code[6] == 0xE0 ? Le32(code, 1) : 0;
  case 0xFF: return code[1] == 0x25 ? ReadLe32(Le32(code, 2)) : 0;
  default: return 0;
  }
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The file name of the module that holds the address, lower case; empty if none does.
std::string ModuleNameAt(uint32_t address) {
  const void* record = HostFindModule(address);
  if (record == nullptr) return "";
  std::string path = static_cast<const char*>(record) + host_abi::kModulePathOffset;
  return Lower(path.substr(path.find_last_of('\\') + 1));
}

MEMORY_BASIC_INFORMATION RegionAt(uint32_t address) {
  auto process = reinterpret_cast<HANDLE>(uintptr_t{HostGetValue(host_abi::kValueProcessHandle)});
  MEMORY_BASIC_INFORMATION region{};
  EXPECT_EQ(VirtualQueryEx(process, reinterpret_cast<const void*>(uintptr_t{address}), &region, sizeof region),
            sizeof region);
  return region;
}

// Memory of the debuggee's own: private, executable and writable, starting with a jump into the
// program.
void ExpectOwnMemory(const DebuggeeReport::Allocation& memory) {
  MEMORY_BASIC_INFORMATION region = RegionAt(memory.address);
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_PRIVATE));
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
  EXPECT_GE(region.RegionSize, memory.size);
  EXPECT_EQ(ModuleNameAt(Follow(memory.address)), "test_debuggee.exe");
}

void ExpectPatchesInMemory(const DebuggeeReport& report) {
  for (const DebuggeeReport::Patch& patch : report.patches) {
    EXPECT_NE(patch.before, patch.after) << std::hex << patch.address;
    EXPECT_EQ(Read(patch.address, static_cast<uint32_t>(patch.after.size())), patch.after) << std::hex << patch.address;
  }
}

enum class LeadsTo { Program, Kernel32, OwnMemory };

struct HookCase {
  const char* name;
  const char* flags;
  size_t patches;
  uint8_t opcode; // the first byte at the hooked function
  LeadsTo destination;
};

class DebuggeeHooks : public testing::TestWithParam<HookCase> {};

TEST_P(DebuggeeHooks, LeadWhereTheReportSays) {
  const HookCase& hook = GetParam();
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + hook.flags);
  const DebuggeeReport& report = host.Debuggee();

  ASSERT_EQ(report.patches.size(), hook.patches);
  ExpectPatchesInMemory(report);
  ASSERT_EQ(report.hooks.size(), 1u);
  const DebuggeeReport::Hook& reported = report.hooks[0];
  EXPECT_EQ(reported.address, report.patches.back().address); // a hot patch's jump comes first
  EXPECT_EQ(Read(reported.address, 1)[0], hook.opcode);
  EXPECT_EQ(Follow(reported.address), reported.destination);
  switch (hook.destination) {
  case LeadsTo::Program: EXPECT_EQ(ModuleNameAt(reported.destination), "test_debuggee.exe"); break;
  case LeadsTo::Kernel32: EXPECT_EQ(ModuleNameAt(reported.destination), "kernel32.dll"); break;
  case LeadsTo::OwnMemory:
    ASSERT_EQ(report.allocations.size(), 1u);
    EXPECT_EQ(reported.destination, report.allocations[0].address);
    EXPECT_EQ(ModuleNameAt(reported.destination), "");
    ExpectOwnMemory(report.allocations[0]);
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DebuggeeHooks,
                         testing::Values(HookCase{"Jump", "--jump crc32", 1, 0xE9, LeadsTo::Program},
                                         HookCase{"JumpToAnExport", "--jump-to crc32 kernel32.dll!Beep", 1, 0xE9,
                                                  LeadsTo::Kernel32},
                                         HookCase{"PushRet", "--push-ret deflate", 1, 0x68, LeadsTo::OwnMemory},
                                         HookCase{"JumpThroughAPointer", "--jump-ptr crc32", 1, 0xFF, LeadsTo::Program},
                                         HookCase{"MovJmp", "--elsewhere --mov-jmp adler32", 1, 0xB8, LeadsTo::Program},
                                         HookCase{"HotPatch", "--hot-patch crc32", 2, 0xEB, LeadsTo::Program},
                                         HookCase{"ItextOfTwoSect", "--patch-itext", 1, 0xE9, LeadsTo::Program}),
                         [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

TEST(DebuggeeHookDetails, PointerAndHotPatch) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --jump-ptr crc32 --hot-patch adler32");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.pointers.size(), 1u);
  ASSERT_EQ(report.patches.size(), 3u);
  ASSERT_EQ(report.hooks.size(), 2u);

  const DebuggeeReport::Pointer& pointer = report.pointers[0];
  EXPECT_EQ(Le32(report.patches[0].after, 2), pointer.address);
  EXPECT_EQ(ReadLe32(pointer.address), pointer.value);
  EXPECT_EQ(ModuleNameAt(pointer.address), "test_debuggee.exe");
  EXPECT_EQ(pointer.value, report.hooks[0].destination);

  const DebuggeeReport::Patch& longJump = report.patches[1];
  const DebuggeeReport::Patch& shortJump = report.patches[2];
  EXPECT_EQ(longJump.address, shortJump.address - 5);
  EXPECT_EQ(longJump.after[0], 0xE9);
  EXPECT_EQ(shortJump.after, (std::vector<uint8_t>{0xEB, 0xF9}));
  EXPECT_EQ(Follow(longJump.address), report.hooks[1].destination);
}

TEST(DebuggeeHookDetails, OneBytePatches) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --ret inflate --zero adler32+3 --poke adler32+4");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.patches.size(), 3u);
  ExpectPatchesInMemory(report);
  EXPECT_TRUE(report.hooks.empty());
  for (const DebuggeeReport::Patch& patch : report.patches) EXPECT_EQ(patch.before.size(), 1u);
  EXPECT_EQ(report.patches[0].after, std::vector<uint8_t>{0xC3});
  EXPECT_EQ(report.patches[1].after, std::vector<uint8_t>{0x00});
  EXPECT_EQ(report.patches[2].address, report.patches[1].address + 1);
}

TEST(DebuggeeTables, ImportSlotsLeadIntoTheProgramOrItsOwnMemory) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --iat-own IsDebuggerPresent --iat-alloc OutputDebugStringA");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.importSlots.size(), 2u);
  ASSERT_EQ(report.allocations.size(), 1u);
  EXPECT_EQ(report.importSlots[0].import, "KERNEL32.dll!IsDebuggerPresent");
  EXPECT_EQ(report.importSlots[1].import, "KERNEL32.dll!OutputDebugStringA");
  for (const DebuggeeReport::ImportSlot& slot : report.importSlots) {
    SCOPED_TRACE(slot.import);
    EXPECT_EQ(ReadLe32(slot.slot), slot.after);
    EXPECT_EQ(ModuleNameAt(slot.slot), "test_debuggee.exe");
    EXPECT_NE(ModuleNameAt(slot.before), ""); // the function the loader bound
    EXPECT_NE(slot.before, slot.after);
  }
  EXPECT_EQ(ModuleNameAt(report.importSlots[0].after), "test_debuggee.exe");
  EXPECT_EQ(report.importSlots[1].after, report.allocations[0].address);
  ExpectOwnMemory(report.allocations[0]);
}

TEST(DebuggeeTables, ExportEntryLeadsToItsOwnMemory) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --elsewhere --jump crc32 --eat crc32");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.exportEntries.size(), 1u);
  ASSERT_EQ(report.allocations.size(), 1u);
  const DebuggeeReport::ExportEntry& entry = report.exportEntries[0];

  EXPECT_EQ(ReadLe32(entry.entry), entry.after);
  EXPECT_EQ(ModuleNameAt(entry.entry), "zlib1.dll");
  EXPECT_EQ(entry.before, report.patches.at(0).address - report.moduleBase); // crc32's own RVA
  EXPECT_EQ(entry.destination, report.allocations[0].address);
  EXPECT_EQ(static_cast<uint32_t>(report.moduleBase + entry.after), entry.destination);
  ExpectOwnMemory(report.allocations[0]);
}

TEST(DebuggeeTables, NoAccessPageCanBeNeitherReadNorWritten) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --noaccess deflate");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.noAccessPages.size(), 1u);
  const uint32_t page = report.noAccessPages[0];
  EXPECT_EQ(ModuleNameAt(page), "zlib1.dll");
  EXPECT_EQ(RegionAt(page).Protect, static_cast<DWORD>(PAGE_NOACCESS));

  // The pages around it still arrive; its own bytes stay as the buffer held them.
  std::vector<uint8_t> bytes(3 * kPage, 0xEE);
  EXPECT_EQ(HostReadMemory(bytes.data(), page - kPage, 3 * kPage, 0), 2 * kPage);
  EXPECT_TRUE(std::all_of(bytes.begin() + kPage, bytes.begin() + 2 * kPage, [](uint8_t b) { return b == 0xEE; }));
  const uint8_t nop = 0x90;
  EXPECT_EQ(HostWriteMemory(&nop, page + 0x10, 1, host_abi::kWriteRestore), 0u);
  EXPECT_EQ(RegionAt(page).Protect, static_cast<DWORD>(PAGE_NOACCESS));
}

struct Section {
  std::string name;
  uint32_t address;
  uint32_t size;
  DWORD characteristics;
};

std::vector<Section> SectionsAt(uint32_t base) {
  std::vector<uint8_t> headers = Read(base, kPage);
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, headers.data(), sizeof dos);
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, headers.data() + dos.e_lfanew, sizeof nt);
  size_t table = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  std::vector<Section> sections;
  for (size_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER header;
    std::memcpy(&header, headers.data() + table + i * sizeof header, sizeof header);
    std::string name(reinterpret_cast<const char*>(header.Name),
                     strnlen(reinterpret_cast<const char*>(header.Name), 8));
    sections.push_back({name, base + header.VirtualAddress, header.Misc.VirtualSize, header.Characteristics});
  }
  return sections;
}

TEST(DebuggeeTables, TwoSectHasAReadOnlyAndAWritableExtraCodeSection) {
  standin::Host host;
  host.StartDebuggee(std::string(TEST_DEBUGGEE) + " --patch-itext");
  const DebuggeeReport& report = host.Debuggee();
  ASSERT_EQ(report.otherModules.size(), 1u);
  const uint32_t base = report.otherModules[0].base;
  EXPECT_EQ(ModuleNameAt(base), "twosect.dll");
  EXPECT_EQ(std::string(static_cast<const char*>(HostFindModule(base)) + host_abi::kModulePathOffset),
            Lower(report.otherModules[0].path)); // the debugger keeps paths in lower case

  const DWORD code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  std::vector<Section> sections = SectionsAt(base);
  ASSERT_GE(sections.size(), 3u);
  EXPECT_EQ(sections[0].name, ".text");
  auto named = [&](const char* name) {
    return std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
  };
  auto itext = named(".itext");
  auto wtext = named(".wtext");
  ASSERT_NE(itext, sections.end());
  ASSERT_NE(wtext, sections.end());
  EXPECT_EQ(itext->characteristics & (code | IMAGE_SCN_MEM_WRITE), code);
  EXPECT_EQ(wtext->characteristics & (code | IMAGE_SCN_MEM_WRITE), code | IMAGE_SCN_MEM_WRITE);
  ASSERT_EQ(report.patches.size(), 1u);
  EXPECT_EQ(report.patches[0].address, itext->address); // ItextAdd is all the section holds
}

} // namespace
