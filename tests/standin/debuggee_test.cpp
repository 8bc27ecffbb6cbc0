// The test debuggee's hooks and table changes, started through the stand-in and checked in its
// memory through the host's services: each report line must say what really is there.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/standin/process/debuggee_process.h"
#include "tests/standin/services/standin_host.h"

namespace {

using standin::DebuggeeReport;

constexpr uint32_t kPage = 0x1000;

// The debuggee started with flags, and its memory and modules as a debugger sees them: through
// OllyDbg's services in the 32-bit tree, through the process itself in the 64-bit one, whose
// modules lie above 4 GB where those services cannot reach.
class Started {
public:
  explicit Started(const std::string& flags)
#ifdef _WIN64
      : process_(std::string(TEST_DEBUGGEE) + " " + flags) {
  }
  const DebuggeeReport& Report() const { return process_.Report(); }
#else
  {
    host_.StartDebuggee(std::string(TEST_DEBUGGEE) + " " + flags);
  }
  const DebuggeeReport& Report() const { return host_.Debuggee(); }
#endif

  // Fills out[0, size) from the readable pages of [address, address + size); the bytes read.
  uint32_t ReadInto(uint8_t* out, uintptr_t address, uint32_t size) {
#ifdef _WIN64
    uint32_t read = 0;
    for (uint32_t at = 0; at < size;) {
      const uint32_t part = std::min(size - at, kPage - static_cast<uint32_t>((address + at) % kPage));
      if (process_.ReadPage(address + at, out + at, part)) read += part;
      at += part;
    }
    return read;
#else
    return HostReadMemory(out, address, size, 0);
#endif
  }

  // Writes one byte as a restore would; whether it was written.
  bool WriteByte(uintptr_t address, uint8_t byte) {
#ifdef _WIN64
    return process_.WritePage(address, &byte, 1);
#else
    return HostWriteMemory(&byte, address, 1, host_abi::kWriteRestore) == 1;
#endif
  }

  // The path of the module that holds the address as the debugger lists it; empty if none does.
  std::string ModulePathAt(uintptr_t address) {
#ifdef _WIN64
    standin::ModuleInfo module;
    return process_.FindModule(address, &module) ? module.path : "";
#else
    const void* record = HostFindModule(address);
    return record != nullptr ? static_cast<const char*>(record) + host_abi::kModulePathOffset : "";
#endif
  }

  HANDLE Process() const {
#ifdef _WIN64
    return reinterpret_cast<HANDLE>(uintptr_t{process_.ProcessHandle()});
#else
    return reinterpret_cast<HANDLE>(uintptr_t{HostGetValue(host_abi::kValueProcessHandle)});
#endif
  }

private:
#ifdef _WIN64
  standin::DebuggeeProcess process_;
#else
  standin::Host host_;
#endif
};

std::vector<uint8_t> Read(Started& debuggee, uintptr_t address, uint32_t size) {
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(debuggee.ReadInto(bytes.data(), address, size), size) << std::hex << address;
  return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

uintptr_t LePointer(const std::vector<uint8_t>& bytes, size_t offset) {
  uintptr_t value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

uint32_t ReadLe32(Started& debuggee, uintptr_t address) { return Le32(Read(debuggee, address, 4), 0); }
uintptr_t ReadPointer(Started& debuggee, uintptr_t address) {
  return LePointer(Read(debuggee, address, sizeof(uintptr_t)), 0);
}

// Where a rel32 from next leads, sign-extended to the width.
uintptr_t Relative(uintptr_t next, uint32_t rel32) {
  return next + static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(rel32)));
}

// The pointer a JMP [ptr] (FF 25 disp32) at the address reads: RIP-relative in 64-bit code.
uintptr_t PointerOfJump(uintptr_t at, const std::vector<uint8_t>& code) {
  return sizeof(void*) == 8 ? Relative(at + 6, Le32(code, 2)) : Le32(code, 2);
}

// Where the code at the address leads, decoded from memory as the debuggee writes its hooks; 0 if
// it is none of them.
uintptr_t Follow(Started& debuggee, uintptr_t at) {
  std::vector<uint8_t> code = Read(debuggee, at, 16);
  switch (code[0]) {
  case 0xE9: return Relative(at + 5, Le32(code, 1));
  case 0xEB: return Follow(debuggee, at + 2 + static_cast<int8_t>(code[1]));
  case 0xFF: return code[1] == 0x25 ? ReadPointer(debuggee, PointerOfJump(at, code)) : 0;
  default: break;
  }
#ifdef _WIN64
  // PUSH imm32 pushes the low half, the MOV [RSP+4] puts the high half above it.
  const uint8_t highHalf[] = {0xC7, 0x44, 0x24, 0x04};
  if (code[0] == 0x68 && std::memcmp(&code[5], highHalf, sizeof highHalf) == 0 && code[13] == 0xC3)
    return uintptr_t{Le32(code, 9)} << 32 | Le32(code, 1);
  if (code[0] == 0x48 && code[1] == 0xB8 && code[10] == 0xFF && code[11] == 0xE0) return LePointer(code, 2);
#else
  if (code[0] == 0x68 && code[5] == 0xC3) return Le32(code, 1);
  if (code[0] == 0xB8 && code[5] == 0xFF && code[6] == 0xE0) return Le32(code, 1);
#endif
  return 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The path as the debugger lists it: OllyDbg keeps its module paths in lower case, the process's
// own list as the loader has them.
std::string AsListed(const std::string& path) { return sizeof(void*) == 8 ? path : Lower(path); }

// The file name of the module that holds the address, lower case; empty if none does.
std::string ModuleNameAt(Started& debuggee, uintptr_t address) {
  const std::string path = debuggee.ModulePathAt(address);
  return Lower(path.substr(path.find_last_of('\\') + 1));
}

MEMORY_BASIC_INFORMATION RegionAt(Started& debuggee, uintptr_t address) {
  MEMORY_BASIC_INFORMATION region{};
  EXPECT_EQ(VirtualQueryEx(debuggee.Process(), reinterpret_cast<const void*>(address), &region, sizeof region),
            sizeof region);
  return region;
}

// Memory of the debuggee's own: private, executable and writable, starting with a jump into the
// module named.
void ExpectOwnMemory(Started& debuggee, const DebuggeeReport::Allocation& memory,
                     const std::string& leadsInto = "test_debuggee.exe") {
  MEMORY_BASIC_INFORMATION region = RegionAt(debuggee, memory.address);
  EXPECT_EQ(region.Type, static_cast<DWORD>(MEM_PRIVATE));
  EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
  EXPECT_GE(region.RegionSize, memory.size);
  EXPECT_EQ(ModuleNameAt(debuggee, Follow(debuggee, memory.address)), leadsInto);
}

void ExpectPatchesInMemory(Started& debuggee) {
  for (const DebuggeeReport::Patch& patch : debuggee.Report().patches) {
    EXPECT_NE(patch.before, patch.after) << std::hex << patch.address;
    EXPECT_EQ(Read(debuggee, patch.address, static_cast<uint32_t>(patch.after.size())), patch.after)
        << std::hex << patch.address;
  }
}

// Where a hook leads: into the program, into kernel32.dll, into memory of the debuggee's own, or
// into its own memory whose jump goes on into kernel32.dll (a 64-bit jump that cannot reach it).
enum class LeadsTo { Program, Kernel32, OwnMemory, OwnMemoryToKernel32 };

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
  Started debuggee(hook.flags);
  const DebuggeeReport& report = debuggee.Report();

  ASSERT_EQ(report.patches.size(), hook.patches);
  ExpectPatchesInMemory(debuggee);
  ASSERT_EQ(report.hooks.size(), 1u);
  const DebuggeeReport::Hook& reported = report.hooks[0];
  EXPECT_EQ(reported.address, report.patches.back().address); // a hot patch's jump comes first
  EXPECT_EQ(Read(debuggee, reported.address, 1)[0], hook.opcode);
  EXPECT_EQ(Follow(debuggee, reported.address), reported.destination);
  switch (hook.destination) {
  case LeadsTo::Program: EXPECT_EQ(ModuleNameAt(debuggee, reported.destination), "test_debuggee.exe"); break;
  case LeadsTo::Kernel32: EXPECT_EQ(ModuleNameAt(debuggee, reported.destination), "kernel32.dll"); break;
  case LeadsTo::OwnMemory:
  case LeadsTo::OwnMemoryToKernel32:
    ASSERT_EQ(report.allocations.size(), 1u);
    EXPECT_EQ(reported.destination, report.allocations[0].address);
    EXPECT_EQ(ModuleNameAt(debuggee, reported.destination), "");
    ExpectOwnMemory(debuggee, report.allocations[0],
                    hook.destination == LeadsTo::OwnMemory ? "test_debuggee.exe" : "kernel32.dll");
    break;
  }
}

// As each width's code writes them: in 64-bit code the MOV/JMP opens with its REX prefix, and an
// export of kernel32.dll lies beyond a rel32's reach of zlib1.dll.
#ifdef _WIN64
constexpr uint8_t kMovJmpOpcode = 0x48;
constexpr LeadsTo kToAnExport = LeadsTo::OwnMemoryToKernel32;
#else
constexpr uint8_t kMovJmpOpcode = 0xB8;
constexpr LeadsTo kToAnExport = LeadsTo::Kernel32;
#endif

INSTANTIATE_TEST_SUITE_P(Kinds, DebuggeeHooks,
                         testing::Values(HookCase{"Jump", "--jump crc32", 1, 0xE9, LeadsTo::Program},
                                         HookCase{"JumpToAnExport", "--jump-to crc32 kernel32.dll!Beep", 1, 0xE9,
                                                  kToAnExport},
                                         HookCase{"PushRet", "--push-ret deflate", 1, 0x68, LeadsTo::OwnMemory},
                                         HookCase{"JumpThroughAPointer", "--jump-ptr crc32", 1, 0xFF, LeadsTo::Program},
                                         HookCase{"MovJmp", "--elsewhere --mov-jmp adler32", 1, kMovJmpOpcode,
                                                  LeadsTo::Program},
                                         HookCase{"HotPatch", "--hot-patch crc32", 2, 0xEB, LeadsTo::Program},
                                         HookCase{"ItextOfTwoSect", "--patch-itext", 1, 0xE9, LeadsTo::Program}),
                         [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

TEST(DebuggeeHookDetails, PointerAndHotPatch) {
  Started debuggee("--jump-ptr crc32 --hot-patch adler32");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.pointers.size(), 1u);
  ASSERT_EQ(report.patches.size(), 3u);
  ASSERT_EQ(report.hooks.size(), 2u);

  const DebuggeeReport::Pointer& pointer = report.pointers[0];
  EXPECT_EQ(PointerOfJump(report.patches[0].address, report.patches[0].after), pointer.address);
  EXPECT_EQ(ReadPointer(debuggee, pointer.address), pointer.value);
  EXPECT_EQ(ModuleNameAt(debuggee, pointer.address), "test_debuggee.exe");
  EXPECT_EQ(pointer.value, report.hooks[0].destination);

  const DebuggeeReport::Patch& longJump = report.patches[1];
  const DebuggeeReport::Patch& shortJump = report.patches[2];
  EXPECT_EQ(longJump.address, shortJump.address - 5);
  EXPECT_EQ(longJump.after[0], 0xE9);
  EXPECT_EQ(shortJump.after, (std::vector<uint8_t>{0xEB, 0xF9}));
  EXPECT_EQ(Follow(debuggee, longJump.address), report.hooks[1].destination);
}

TEST(DebuggeeHookDetails, OneBytePatches) {
  Started debuggee("--ret inflate --zero adler32+3 --poke adler32+4");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.patches.size(), 3u);
  ExpectPatchesInMemory(debuggee);
  EXPECT_TRUE(report.hooks.empty());
  for (const DebuggeeReport::Patch& patch : report.patches) EXPECT_EQ(patch.before.size(), 1u);
  EXPECT_EQ(report.patches[0].after, std::vector<uint8_t>{0xC3});
  EXPECT_EQ(report.patches[1].after, std::vector<uint8_t>{0x00});
  EXPECT_EQ(report.patches[2].address, report.patches[1].address + 1);
}

TEST(DebuggeeTables, ImportSlotsLeadIntoTheProgramOrItsOwnMemory) {
  Started debuggee("--iat-own IsDebuggerPresent --iat-alloc OutputDebugStringA");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.importSlots.size(), 2u);
  ASSERT_EQ(report.allocations.size(), 1u);
  EXPECT_EQ(report.importSlots[0].import, "KERNEL32.dll!IsDebuggerPresent");
  EXPECT_EQ(report.importSlots[1].import, "KERNEL32.dll!OutputDebugStringA");
  for (const DebuggeeReport::ImportSlot& slot : report.importSlots) {
    SCOPED_TRACE(slot.import);
    EXPECT_EQ(ReadPointer(debuggee, slot.slot), slot.after);
    EXPECT_EQ(ModuleNameAt(debuggee, slot.slot), "test_debuggee.exe");
    EXPECT_NE(ModuleNameAt(debuggee, slot.before), ""); // the function the loader bound
    EXPECT_NE(slot.before, slot.after);
  }
  EXPECT_EQ(ModuleNameAt(debuggee, report.importSlots[0].after), "test_debuggee.exe");
  EXPECT_EQ(report.importSlots[1].after, report.allocations[0].address);
  ExpectOwnMemory(debuggee, report.allocations[0]);
}

TEST(DebuggeeTables, ExportEntryLeadsToItsOwnMemory) {
  Started debuggee("--elsewhere --jump crc32 --eat crc32");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.exportEntries.size(), 1u);
  const DebuggeeReport::ExportEntry& entry = report.exportEntries[0];
  // The entry's memory comes last: in 64-bit code the jump goes by memory of its own first.
  ASSERT_EQ(report.allocations.size(), sizeof(void*) == 8 ? 2u : 1u);
  const DebuggeeReport::Allocation& memory = report.allocations.back();

  EXPECT_EQ(ReadLe32(debuggee, entry.entry), entry.after); // an RVA in either width
  EXPECT_EQ(ModuleNameAt(debuggee, entry.entry), "zlib1.dll");
  EXPECT_EQ(entry.before, report.patches.at(0).address - report.moduleBase); // crc32's own RVA
  EXPECT_EQ(entry.destination, memory.address);
  EXPECT_EQ(report.moduleBase + entry.after, entry.destination);
  ExpectOwnMemory(debuggee, memory);
}

TEST(DebuggeeTables, NoAccessPageCanBeNeitherReadNorWritten) {
  Started debuggee("--noaccess deflate");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.noAccessPages.size(), 1u);
  const uintptr_t page = report.noAccessPages[0];
  EXPECT_EQ(ModuleNameAt(debuggee, page), "zlib1.dll");
  EXPECT_EQ(RegionAt(debuggee, page).Protect, static_cast<DWORD>(PAGE_NOACCESS));

  // The pages around it still arrive; its own bytes stay as the buffer held them.
  std::vector<uint8_t> bytes(3 * kPage, 0xEE);
  EXPECT_EQ(debuggee.ReadInto(bytes.data(), page - kPage, 3 * kPage), 2 * kPage);
  EXPECT_TRUE(std::all_of(bytes.begin() + kPage, bytes.begin() + 2 * kPage, [](uint8_t b) { return b == 0xEE; }));
  EXPECT_FALSE(debuggee.WriteByte(page + 0x10, 0x90));
  EXPECT_EQ(RegionAt(debuggee, page).Protect, static_cast<DWORD>(PAGE_NOACCESS));
}

struct Section {
  std::string name;
  uintptr_t address;
  uint32_t size;
  DWORD characteristics;
};

// The section table's offset and count lie where they do in both widths' headers.
std::vector<Section> SectionsAt(Started& debuggee, uintptr_t base) {
  std::vector<uint8_t> headers = Read(debuggee, base, kPage);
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
  Started debuggee("--patch-itext");
  const DebuggeeReport& report = debuggee.Report();
  ASSERT_EQ(report.otherModules.size(), 1u);
  const uintptr_t base = report.otherModules[0].base;
  EXPECT_EQ(ModuleNameAt(debuggee, base), "twosect.dll");
  EXPECT_EQ(debuggee.ModulePathAt(base), AsListed(report.otherModules[0].path));

  const DWORD code = IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ;
  std::vector<Section> sections = SectionsAt(debuggee, base);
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
