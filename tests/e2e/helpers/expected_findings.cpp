#include "expected_findings.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "pe_file.h"
#include "process_snapshot.h"
#include "tests/e2e/fixtures/compare_fixture.h"

namespace {

using standin::DebuggeeReport;

constexpr uint32_t kDecodeBytes = 16; // what the search decodes of a patch's first instruction
constexpr uint32_t kPatchGap = 4;     // Diff places at most this far behind an instruction join its patch
// Beyond this distance the search decodes from the changed byte itself; no test goes there.
constexpr uint32_t kMaxStartDistance = 0x1000;

const char* Plural(uint32_t n, const char* one, const char* many) { return n == 1 ? one : many; }

uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// Where the instruction holding target starts, decoding forward from boundary with the host's
// lengths; target itself where a length is unknown.
uint32_t InstructionStart(uint32_t boundary, uint32_t target) {
  if (boundary > target || target - boundary > kMaxStartDistance)
    throw std::invalid_argument(Text("no instruction start modelled from 0x%08X to 0x%08X", boundary, target));
  for (uint32_t at = boundary;;) {
    const uint32_t length = DisassembleInHost(at).length;
    if (length == 0) return target;
    if (at + length > target) return at;
    at += length;
  }
}

// The hooks that HookKindAt leaves to the fixtures to avoid: they need more than these tests model.
bool OpensAnotherHook(const uint8_t* b, uint32_t count) {
  const uint8_t op = b[0];
  const uint8_t reg = op & 7;
  return (op == 0xE9 && count >= 7 && b[5] == 0xEB && b[6] == 0xF9) || // a hot patch's long jump
         (op == 0xEB && count >= 2) || (op == 0xE8 && count >= 5) || (op == 0xFF && count >= 6 && b[1] == 0x25) ||
         (op == 0x68 && count >= 6 && b[5] == 0xC3) ||
         ((op & 0xF8) == 0xB8 && count >= 7 && b[5] == 0xFF && (b[6] == (0xE0 | reg) || b[6] == (0xD0 | reg))) ||
         (op == 0xC2 && count >= 3);
}

std::string ProtectionText(DWORD protect) {
  switch (protect) {
  case PAGE_NOACCESS: return "none";
  case PAGE_READONLY: return "R";
  case PAGE_READWRITE: return "RW";
  case PAGE_WRITECOPY: return "RWC";
  case PAGE_EXECUTE: return "X";
  case PAGE_EXECUTE_READ: return "RX";
  case PAGE_EXECUTE_READWRITE: return "RWX";
  case PAGE_EXECUTE_WRITECOPY: return "RWXC";
  }
  throw std::invalid_argument(Text("protection 0x%lX is not modelled", protect));
}

std::string RegionKindText(DWORD type) {
  switch (type) {
  case MEM_IMAGE: return "image";
  case MEM_MAPPED: return "mapped";
  case MEM_PRIVATE: return "private";
  }
  throw std::invalid_argument(Text("memory type 0x%lX is not modelled", type));
}

} // namespace

std::string HookLine(uint32_t address, const std::string& function, uint32_t changed, const HookKind& kind,
                     const std::string& owner) {
  std::string line = Text("Hook - [0x%08X] %s (%u %s) %s", address, function.c_str(), changed,
                          Plural(changed, "byte", "bytes"), kind.text.c_str());
  if (kind.hasDestination) line += Text(" -> [0x%08X] %s", kind.destination, owner.c_str());
  return line;
}

std::string ZeroLine(uint32_t first, uint32_t count) {
  return Text("Zero - [0x%08X] %u %s where one side is 0, first here", first, count,
              Plural(count, "changed byte", "changed bytes"));
}

std::string SectionLine(const std::string& name, uint32_t address, uint32_t bytes) {
  return Text("[section %s] [0x%08X] %u bytes", name.c_str(), address, bytes);
}

std::string SummaryLine(uint32_t modules, uint32_t withChanges, uint32_t hooks, uint32_t outside, uint32_t memory) {
  std::string line = Text("Summary - %u %s compared, %u with changes, %u %s, %u outside every module", modules,
                          Plural(modules, "module", "modules"), withChanges, hooks, Plural(hooks, "hook", "hooks"),
                          outside);
  if (memory > 0)
    line += Text(", %u %s outside every module", memory, Plural(memory, "memory region", "memory regions"));
  return line;
}

std::string LeadHere(uint32_t hooks) {
  return hooks == 0 ? "; no hook leads here" : Text("; %u %s here", hooks, Plural(hooks, "hook leads", "hooks lead"));
}

uint32_t LeadingInto(const DebuggeeReport& debuggee, uint32_t base, uint32_t size) {
  std::vector<uint32_t> destinations;
  for (const DebuggeeReport::Hook& hook : debuggee.hooks) destinations.push_back(hook.destination);
  for (const DebuggeeReport::ImportSlot& slot : debuggee.importSlots) destinations.push_back(slot.after);
  for (const DebuggeeReport::ExportEntry& entry : debuggee.exportEntries) destinations.push_back(entry.destination);
  return static_cast<uint32_t>(std::count_if(destinations.begin(), destinations.end(),
                                             [&](uint32_t destination) { return destination - base < size; }));
}

std::vector<std::string> OwnMemoryLines(const DebuggeeReport& debuggee) {
  std::vector<DebuggeeReport::Allocation> own = debuggee.allocations;
  std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  std::vector<std::string> lines;
  for (const DebuggeeReport::Allocation& memory : own)
    lines.push_back(Text("Memory - [0x%08X] 0x%X bytes, private RWX, code, first instruction %s", memory.address,
                         memory.size, DisassembleInHost(memory.address).result.c_str()) +
                    LeadHere(LeadingInto(debuggee, memory.address, memory.size)));
  return lines;
}

HookKind HookKindAt(uint32_t boundary, uint32_t changed, uint32_t stretchEnd) {
  const uint32_t start = InstructionStart(boundary, changed);
  uint8_t bytes[kDecodeBytes] = {};
  const uint32_t count = std::min(kDecodeBytes, stretchEnd - start);
  if (!ReadInHost(bytes, start, count))
    throw std::runtime_error(Text("the debuggee's bytes at 0x%08X cannot be read", start));
  if (OpensAnotherHook(bytes, count))
    throw std::invalid_argument(Text("the bytes at 0x%08X open a hook these tests do not decode", start));
  if (bytes[0] == 0xE9 && count >= 5) return {"JMP", true, start + 5 + Get32(bytes + 1)};
  if (bytes[0] == 0xCC) return {"INT3"};
  if (bytes[0] == 0xC3) return {"RETN"};
  return {"patch"};
}

std::string UnexportedHookLine(const std::string& module, uint32_t base, uint32_t rva, uint32_t changed,
                               uint32_t boundaryRva, uint32_t endRva) {
  return HookLine(base + rva, Text("%s+0x%X", module.c_str(), rva), changed,
                  HookKindAt(base + boundaryRva, base + rva, base + endRva));
}

std::vector<std::string> OneByteHookLines(const std::string& module, uint32_t base, const std::vector<uint32_t>& rvas,
                                          uint32_t endRva) {
  std::vector<std::string> lines;
  for (size_t k = 0; k < rvas.size(); ++k)
    lines.push_back(UnexportedHookLine(module, base, rvas[k], 1, k == 0 ? rvas[k] : rvas[k - 1] + 1, endRva));
  return lines;
}

std::string OwnerOf(uint32_t pid, uint32_t address, bool* outside) {
  for (const SnapshotModule& module : ModulesOf(pid)) {
    if (address - module.base >= module.size) continue;
    *outside = false;
    return fixture::PeFile(module.path).CodeName(Lower(FileName(module.path)), address - module.base);
  }
  *outside = true;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  MEMORY_BASIC_INFORMATION region = {};
  const bool queried = process != nullptr &&
                       VirtualQueryEx(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &region,
                                      sizeof region) == sizeof region;
  if (process != nullptr) CloseHandle(process);
  if (!queried) throw std::runtime_error(Text("the debuggee's memory at 0x%08X cannot be queried", address));
  if (region.State == MEM_FREE) return "outside every module (free)";
  return "outside every module (" + RegionKindText(region.Type) + ", " +
         (region.State == MEM_RESERVE ? std::string("reserved") : ProtectionText(region.Protect)) + ")";
}

std::vector<std::string> PatchFindings::ExplainedTexts() const {
  std::vector<std::string> texts;
  for (const standin::HostLogLine& line : explained) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> PatchFindings::Lines() const {
  std::vector<std::string> lines = diffs;
  for (const standin::HostLogLine& line : explained) lines.push_back(line.text);
  lines.push_back(Text("Complete: %u byte diff", counted));
  return lines;
}

PatchFindings ExpectPatchFindings(const DebuggeeReport& debuggee) {
  const fixture::PeFile file(debuggee.modulePath);
  if (file.IatOpensFirstSection()) throw std::invalid_argument("a first section behind its IAT is not modelled");
  const std::string module = Lower(FileName(debuggee.modulePath));
  const uint32_t base = debuggee.moduleBase;
  const fixture::FileSection& code = file.FirstSection();
  const uint32_t stretchStart = base + code.virtualAddress;
  const uint32_t stretchEnd = stretchStart + (code.virtualSize != 0 ? code.virtualSize : code.rawSize);
  std::vector<DebuggeeReport::Patch> patches = debuggee.patches;
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.address < b.address; });

  PatchFindings out;
  uint32_t zeroCount = 0;
  uint32_t firstZero = 0;
  std::optional<uint32_t> previousEnd; // of the last explained patch's instructions
  for (size_t i = 0; i < patches.size(); ++i) {
    const DebuggeeReport::Patch& patch = patches[i];
    const uint32_t size = static_cast<uint32_t>(patch.after.size());
    if (patch.address < stretchStart || patch.address + size > stretchEnd)
      throw std::invalid_argument(Text("a patch at 0x%08X outside the first section is not modelled", patch.address));
    if (i > 0 && patch.address - (patches[i - 1].address + patches[i - 1].after.size()) < kDecodeBytes)
      throw std::invalid_argument(Text("patches as close as at 0x%08X are not modelled", patch.address));

    // The Diff places: each changed byte without a 0 on either side that no earlier place's
    // instruction holds. The bytes with a 0 go to the Zero line only.
    uint32_t first = 0;
    uint32_t covered = 0; // behind the last place's instruction, from the patch's start
    bool placed = false;
    for (uint32_t k = 0; k < size; ++k) {
      const uint8_t was = patch.before[k];
      const uint8_t now = patch.after[k];
      if (was == now) continue;
      if (was == 0 || now == 0) {
        if (zeroCount++ == 0) firstZero = patch.address + k;
        continue;
      }
      if (placed && k < covered) continue;
      if (placed && k > covered + kPatchGap)
        throw std::invalid_argument(Text("the patch at 0x%08X falls apart into two", patch.address));
      const uint32_t address = patch.address + k;
      const Instruction shown = DisassembleInHost(address);
      out.diffs.push_back(Text("Diff - [0x%X] Mem: %02X : [0x%X] File: %02X - %s   %s", address, now,
                               file.FileOffset(address - base), was, shown.result.c_str(), shown.comment.c_str()));
      out.counted += shown.length;
      if (!placed) first = k;
      placed = true;
      covered = k + std::max(shown.length, 1u);
    }
    if (!placed) continue;

    // The changed bytes from the first place to the last changed one its instructions hold.
    uint32_t changed = 0;
    for (uint32_t k = first; k < std::min(covered, size); ++k) changed += patch.before[k] != patch.after[k];
    const uint32_t address = patch.address + first;
    // Decoded from the nearer of the export below it and the end of the patch before; without
    // either, from the changed byte.
    std::optional<uint32_t> boundary;
    const std::optional<fixture::PeFile::Export> below = file.NearestExport(address - base);
    if (below && base + below->rva >= stretchStart) boundary = base + below->rva;
    if (previousEnd && (!boundary || *previousEnd > *boundary)) boundary = previousEnd;
    const HookKind kind = HookKindAt(boundary.value_or(address), address, stretchEnd);
    std::string owner;
    if (kind.hasDestination) {
      bool outside = false;
      owner = OwnerOf(debuggee.processId, kind.destination, &outside);
      ++out.named;
      out.outside += outside ? 1 : 0;
    }
    out.explained.push_back(
        {address, 1, HookLine(address, file.CodeName(module, address - base), changed, kind, owner)});
    ++out.hooks;
    previousEnd = patch.address + covered;
  }
  if (zeroCount > 0) out.explained.push_back({firstZero, 1, ZeroLine(firstZero, zeroCount)});
  return out;
}
