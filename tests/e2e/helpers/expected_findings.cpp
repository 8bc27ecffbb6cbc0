/*
 * Builds the log lines the tests expect from what the debuggee reports about its own patches,
 * hooks and allocations. ExpectPatchFindings does the main work: it walks the patches in address
 * order, turns changed bytes into Diff places, has HookKindAt classify the instruction found there
 * and asks OwnerOf what a jump leads to. Smaller functions format lines or count the hooks that
 * lead into a range. Layouts outside the model throw std::invalid_argument, so a test stops there
 * and does not compare against a guess. Instruction lengths and live bytes are read through the
 * host, so the debuggee has to be running, with its patches in place.
 */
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

// Little-endian, so FB FF FF FF gives 0xFFFFFFFB. The top byte is widened to unsigned first,
// because shifting a promoted int into bit 31 would touch its sign.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Where a rel32 from next leads: sign-extended in the 64-bit tree, wrapping at 2^32 in the 32-bit one.
uint64_t RelativeTarget(uint64_t next, uint32_t rel32) {
  // The cast through int32_t makes backward jumps work: 0xFFFFFFFB becomes -5, so a next of
  // 0x401005 leads to 0x401000.
  const uint64_t target = next + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(rel32)));
  return sizeof(void*) == 8 ? target : static_cast<uint32_t>(target);
}

// Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
// returned.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

// Where the instruction holding target starts, decoding forward from boundary with the host's
// lengths; target itself where a length is unknown.
uint64_t InstructionStart(uint64_t boundary, uint64_t target) {
  // The order test comes first: with boundary above target, the unsigned difference would wrap to
  // a huge distance.
  if (boundary > target || target - boundary > kMaxStartDistance)
    throw std::invalid_argument("no instruction start modelled from " + ExpectedAddress(boundary) + " to " +
                                ExpectedAddress(target));
  for (uint64_t at = boundary;;) {
    // With boundary 0x1000, target 0x1003 and lengths 2 and 5, the walk steps to 0x1002 and stops
    // there, since 0x1007 lies past the target. A length of 0 has to leave the loop, or it would
    // never advance.
    const uint32_t length = DisassembleInHost(at).length;
    if (length == 0) return target;
    if (at + length > target) return at;
    at += length;
  }
}

// The hooks that HookKindAt leaves to the fixtures to avoid: they need more than these tests model.
bool OpensAnotherHook(const uint8_t* b, uint32_t count) {
  const uint8_t op = b[0];
  // The register of a B8+r load, which the FF jump or call behind it must use too: B8 with FF E0
  // loads and jumps through eax and matches, B8 with FF E1 does not.
  const uint8_t reg = op & 7;
  // EB F9 at offset 5 is a short jump of -7 from offset 7, so it lands on the E9 at offset 0. This
  // has to throw here, or HookKindAt would take the E9 for a plain JMP.
  return (op == 0xE9 && count >= 7 && b[5] == 0xEB && b[6] == 0xF9) || // a hot patch's long jump
         (op == 0xEB && count >= 2) || (op == 0xE8 && count >= 5) || (op == 0xFF && count >= 6 && b[1] == 0x25) ||
         (op == 0x68 && count >= 6 && b[5] == 0xC3) ||
         ((op & 0xF8) == 0xB8 && count >= 7 && b[5] == 0xFF && (b[6] == (0xE0 | reg) || b[6] == (0xD0 | reg))) ||
         (op == 0xC2 && count >= 3);
}

std::string ProtectionText(DWORD protect) {
  // The whole value is matched, so a protection with a modifier such as PAGE_GUARD added ends at
  // the throw.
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

// A free region has no type to name, so OwnerOf deals with MEM_FREE before it calls this.
std::string RegionKindText(DWORD type) {
  switch (type) {
  case MEM_IMAGE: return "image";
  case MEM_MAPPED: return "mapped";
  case MEM_PRIVATE: return "private";
  }
  throw std::invalid_argument(Text("memory type 0x%lX is not modelled", type));
}

} // namespace

std::string HookLine(uint64_t address, const std::string& function, uint32_t changed, const HookKind& kind,
                     const std::string& owner) {
  std::string line = Text("Hook - [%s] %s (%u %s) %s", ExpectedAddress(address).c_str(), function.c_str(), changed,
                          Plural(changed, "byte", "bytes"), kind.text.c_str());
  // The owner is used with a destination only; for INT3, RETN and patch the caller may pass an
  // empty string.
  if (kind.hasDestination) line += Text(" -> [%s] %s", ExpectedAddress(kind.destination).c_str(), owner.c_str());
  return line;
}

std::string ZeroLine(uint64_t first, uint32_t count) {
  return Text("Zero - [%s] %u %s where one side is 0, first here", ExpectedAddress(first).c_str(), count,
              Plural(count, "changed byte", "changed bytes"));
}

std::string SectionLine(const std::string& name, uint64_t address, uint32_t bytes) {
  return Text("[section %s] [%s] %u bytes", name.c_str(), ExpectedAddress(address).c_str(), bytes);
}

std::string LookupLine(const std::string& text, uint32_t pid, uint64_t base) {
  return Text("[%s] pid: %u, Base: %s", text.c_str(), pid, ExpectedBareAddress(base).c_str());
}

std::string OpenedLine(uint32_t pid, uint64_t base, const std::string& path) {
  return Text("[pid: %u] [%s] %s", pid, ExpectedPlainAddress(base).c_str(), Lower(path).c_str());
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

uint32_t LeadingInto(const DebuggeeReport& debuggee, uint64_t base, uint32_t size) {
  std::vector<uint64_t> destinations;
  for (const DebuggeeReport::Hook& hook : debuggee.hooks) destinations.push_back(hook.destination);
  for (const DebuggeeReport::ImportSlot& slot : debuggee.importSlots) destinations.push_back(slot.after);
  for (const DebuggeeReport::ExportEntry& entry : debuggee.exportEntries) destinations.push_back(entry.destination);
  // One unsigned comparison checks both ends: for base 0x5000 and size 0x1000, 0x4FFF wraps to a
  // huge value and is out, 0x5FFF is in, 0x6000 is out. Several hooks with the same destination
  // count separately.
  return static_cast<uint32_t>(std::count_if(destinations.begin(), destinations.end(),
                                             [&](uint64_t destination) { return destination - base < size; }));
}

// The wording is fixed, so the reported allocations must be private RWX memory that holds code.
// They are sorted in a copy, as the lines come in address order.
std::vector<std::string> OwnMemoryLines(const DebuggeeReport& debuggee) {
  std::vector<DebuggeeReport::Allocation> own = debuggee.allocations;
  std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  std::vector<std::string> lines;
  for (const DebuggeeReport::Allocation& memory : own)
    lines.push_back(Text("Memory - [%s] 0x%X bytes, private RWX, code, first instruction %s",
                         ExpectedAddress(memory.address).c_str(), memory.size, DisassembleInHost(memory.address).result.c_str()) +
                    LeadHere(LeadingInto(debuggee, memory.address, memory.size)));
  return lines;
}

HookKind HookKindAt(uint64_t boundary, uint64_t changed, uint64_t stretchEnd) {
  const uint64_t start = InstructionStart(boundary, changed);
  uint8_t bytes[kDecodeBytes] = {};
  // Nothing behind the section's end is decoded. An E9 three bytes before stretchEnd gives a count
  // of 3, too few for a rel32, and so ends up as "patch".
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kDecodeBytes, stretchEnd - start));
  if (!ReadInHost(bytes, start, count))
    throw std::runtime_error("the debuggee's bytes at " + ExpectedAddress(start) + " cannot be read");
  if (OpensAnotherHook(bytes, count))
    throw std::invalid_argument("the bytes at " + ExpectedAddress(start) + " open a hook these tests do not decode");
  // The displacement counts from the end of the five-byte jump: E9 FB 00 00 00 at 0x401000 leads
  // to 0x401005 + 0xFB = 0x401100.
  if (bytes[0] == 0xE9 && count >= 5) return {"JMP", true, RelativeTarget(start + 5, Get32(bytes + 1))};
  if (bytes[0] == 0xCC) return {"INT3"};
  if (bytes[0] == 0xC3) return {"RETN"};
  return {"patch"};
}

std::string UnexportedHookLine(const std::string& module, uint64_t base, uint32_t rva, uint32_t changed,
                               uint32_t boundaryRva, uint32_t endRva) {
  return HookLine(base + rva, Text("%s+0x%X", module.c_str(), rva), changed,
                  HookKindAt(base + boundaryRva, base + rva, base + endRva));
}

std::vector<std::string> OneByteHookLines(const std::string& module, uint64_t base, const std::vector<uint32_t>& rvas,
                                          uint32_t endRva) {
  std::vector<std::string> lines;
  // The first byte is decoded from itself, a later one from just behind its predecessor: for 0x10
  // and 0x13 the second walk starts at 0x11. The rvas must therefore ascend without duplicates, or
  // InstructionStart throws.
  for (size_t k = 0; k < rvas.size(); ++k)
    lines.push_back(UnexportedHookLine(module, base, rvas[k], 1, k == 0 ? rvas[k] : rvas[k - 1] + 1, endRva));
  return lines;
}

std::string OwnerOf(uint32_t pid, uint64_t address, bool* outside) {
  for (const SnapshotModule& module : ModulesOf(pid)) {
    // An address below the module wraps to a large value, so this skips it as well as one past the
    // end.
    if (address - module.base >= module.size) continue;
    *outside = false;
    return fixture::PeFile(module.path).CodeName(Lower(FileName(module.path)), static_cast<uint32_t>(address - module.base));
  }
  *outside = true;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  MEMORY_BASIC_INFORMATION region = {};
  const bool queried = process != nullptr &&
                       VirtualQueryEx(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &region,
                                      sizeof region) == sizeof region;
  // Closed before the throw below, so a failed query does not leak the handle.
  if (process != nullptr) CloseHandle(process);
  if (!queried) throw std::runtime_error("the debuggee's memory at " + ExpectedAddress(address) + " cannot be queried");
  if (region.State == MEM_FREE) return "outside every module (free)";
  // Reserved memory has no meaningful protection, so the state is tested before Protect is turned
  // into text.
  return "outside every module (" + RegionKindText(region.Type) + ", " +
         (region.State == MEM_RESERVE ? std::string("reserved") : ProtectionText(region.Protect)) + ")";
}

std::vector<std::string> PatchFindings::ExplainedTexts() const {
  std::vector<std::string> texts;
  for (const standin::HostLogLine& line : explained) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> PatchFindings::Lines() const {
  // The order is that of the log: Diff lines, then the Hook lines and any Zero line, then the
  // count.
  std::vector<std::string> lines = diffs;
  for (const standin::HostLogLine& line : explained) lines.push_back(line.text);
  lines.push_back(Text("Complete: %u byte diff", counted));
  return lines;
}

PatchFindings ExpectPatchFindings(const DebuggeeReport& debuggee) {
  const fixture::PeFile file(debuggee.modulePath);
  if (file.IatOpensFirstSection()) throw std::invalid_argument("a first section behind its IAT is not modelled");
  const std::string module = Lower(FileName(debuggee.modulePath));
  const uint64_t base = debuggee.moduleBase;
  const fixture::FileSection& code = file.FirstSection();
  const uint64_t stretchStart = base + code.virtualAddress;
  // A section header may leave the virtual size 0; the raw size then stands in for it.
  const uint64_t stretchEnd = stretchStart + (code.virtualSize != 0 ? code.virtualSize : code.rawSize);
  std::vector<DebuggeeReport::Patch> patches = debuggee.patches;
  std::sort(patches.begin(), patches.end(), [](const auto& a, const auto& b) { return a.address < b.address; });

  PatchFindings out;
  uint32_t zeroCount = 0;
  uint64_t firstZero = 0;
  std::optional<uint64_t> previousEnd; // of the last explained patch's instructions
  for (size_t i = 0; i < patches.size(); ++i) {
    const DebuggeeReport::Patch& patch = patches[i];
    const uint32_t size = static_cast<uint32_t>(patch.after.size());
    if (patch.address < stretchStart || patch.address + size > stretchEnd)
      throw std::invalid_argument("a patch at " + ExpectedAddress(patch.address) + " outside the first section is not modelled");
    // An x86 instruction is at most 15 bytes long, so one that starts in a patch cannot reach the
    // next patch across this gap. That keeps previousEnd at or below the next patch's address, as
    // InstructionStart requires.
    if (i > 0 && patch.address - (patches[i - 1].address + patches[i - 1].after.size()) < kDecodeBytes)
      throw std::invalid_argument("patches as close as at " + ExpectedAddress(patch.address) + " are not modelled");

    // The Diff places: each changed byte without a 0 on either side that no earlier place's
    // instruction holds. The bytes with a 0 go to the Zero line only.
    uint32_t first = 0;
    uint32_t covered = 0; // behind the last place's instruction, from the patch's start
    bool placed = false;
    for (uint32_t k = 0; k < size; ++k) {
      const uint8_t was = patch.before[k];
      const uint8_t now = patch.after[k];
      if (was == now) continue;
      // Tested before the covered check, so zeros inside a jump's operand count too. With 55 8B EC
      // 83 EC overwritten by E9 FB 00 00 00, the place is at byte 0, byte 1 is covered by the
      // jump, and bytes 2 to 4 go to the Zero line.
      if (was == 0 || now == 0) {
        if (zeroCount++ == 0) firstZero = patch.address + k;
        continue;
      }
      if (placed && k < covered) continue;
      // With covered at 5, a change at byte 9 still joins the patch and one at byte 10 throws.
      if (placed && k > covered + kPatchGap)
        throw std::invalid_argument("the patch at " + ExpectedAddress(patch.address) + " falls apart into two");
      const uint64_t address = patch.address + k;
      const Instruction shown = DisassembleInHost(address);
      out.diffs.push_back(Text("Diff - [%s] Mem: %02X : [0x%X] File: %02X - %s   %s",
                               ExpectedPlainAddress(address).c_str(), now,
                               file.FileOffset(static_cast<uint32_t>(address - base)), was, shown.result.c_str(), shown.comment.c_str()));
      // The final count adds up instruction lengths, not changed bytes: a five-byte jump adds 5
      // even if one of its bytes stayed the same.
      out.counted += shown.length;
      if (!placed) first = k;
      placed = true;
      // An instruction of unknown length still covers its own changed byte.
      covered = k + std::max(shown.length, 1u);
    }
    // A patch whose changes all have a 0 on one side gets no Hook line and leaves previousEnd as
    // it was.
    if (!placed) continue;

    // The changed bytes from the first place to the last changed one its instructions hold.
    uint32_t changed = 0;
    // The last instruction may run past the patch, where before and after have no bytes, hence the
    // limit to size. Changes with a 0 count here as well, so the jump in the example above gives 5
    // bytes.
    for (uint32_t k = first; k < std::min(covered, size); ++k) changed += patch.before[k] != patch.after[k];
    const uint64_t address = patch.address + first;
    // Decoded from the nearer of the export below it and the end of the patch before; without
    // either, from the changed byte.
    std::optional<uint64_t> boundary;
    const std::optional<fixture::PeFile::Export> below = file.NearestExport(static_cast<uint32_t>(address - base));
    // An export below the first section is no use as a start, since the decoding would run through
    // bytes outside the section.
    if (below && base + below->rva >= stretchStart) boundary = base + below->rva;
    // The higher start wins: with an export at 0x1000 and a previous end at 0x1008, a change at
    // 0x1020 is decoded from 0x1008, past the bytes already explained.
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
        {address, 1, HookLine(address, file.CodeName(module, static_cast<uint32_t>(address - base)), changed, kind, owner)});
    ++out.hooks;
    previousEnd = patch.address + covered;
  }
  // One line serves all patches together, placed after the hooks and carrying the lowest such
  // address, which the sorting makes the first one met.
  if (zeroCount > 0) out.explained.push_back({firstZero, 1, ZeroLine(firstZero, zeroCount)});
  return out;
}
