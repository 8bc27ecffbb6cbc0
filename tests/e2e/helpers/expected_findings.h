// What a hook search writes to explain what it found, as the tests expect it: the Hook, Zero,
// section and Summary lines, worked out from the module files and from the debuggee as the host's
// services show it (its disassembler gives the instruction lengths, as it does to the plug-in).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/standin/services/standin_host.h"

// What the first instruction of a patch does, as its Hook line names it.
struct HookKind {
  std::string text; // "JMP", "INT3", "RETN" or "patch"
  bool hasDestination = false;
  uint64_t destination = 0;
};

// "Hook - [address] function (n byte[s]) kind", with " -> [address] owner" behind when the kind has
// a destination.
std::string HookLine(uint64_t address, const std::string& function, uint32_t changed, const HookKind& kind,
                     const std::string& owner = "");
// "Zero - [address] n changed byte[s] where one side is 0, first here"
std::string ZeroLine(uint64_t first, uint32_t count);
// "[section name] [address] n bytes": a further executable section, compared.
std::string SectionLine(const std::string& name, uint64_t address, uint32_t bytes);
// "[text] pid: N, Base: base": the line a search of the modules whose path holds text opens with.
std::string LookupLine(const std::string& text, uint32_t pid, uint64_t base);
// "[pid: N] [base] path": the line a module's part opens with, its path lower-cased.
std::string OpenedLine(uint32_t pid, uint64_t base, const std::string& path);
// "Summary - n module[s] compared, k with changes, h hook[s], o outside every module", and
// ", m memory region[s] outside every module" behind when memory is above 0.
std::string SummaryLine(uint32_t modules, uint32_t withChanges, uint32_t hooks, uint32_t outside, uint32_t memory = 0);

// The Memory lines that end an all-modules hook search of the test debuggee (before its summary)
// for the memory of its own it reported ("alloc"): private RWX code that opens with a jump, its
// first instruction as the host disassembles it, with the hooks, import slots and export entries
// of the report that lead into it. In ascending order, as the walk goes.
std::vector<std::string> OwnMemoryLines(const standin::DebuggeeReport& debuggee);

// "; n hook[s] lead[s] here", or "; no hook leads here", as a Memory line ends.
std::string LeadHere(uint32_t hooks);

// How many of the report's hooks, import slots and export entries lead into [base, base + size).
uint32_t LeadingInto(const standin::DebuggeeReport& debuggee, uint64_t base, uint32_t size);

// The kind of the patch whose first changed byte lies at `changed`: its instruction starts where
// decoding forward from boundary (an instruction start at or below it) with the host's lengths
// leads, and its bytes in the debuggee, up to 16 and none at or beyond stretchEnd (the end of the
// compared stretch: the tests' patches lie well before it, or are decoded by their test), tell
// what it does. Knows what these tests leave there: a 32-bit relative
// jump (sign-extended in the 64-bit tree), INT3, RETN, an opening cut short by the stretch's end, bytes that open no hook. Throws
// std::invalid_argument on any other hook, so that a fixture picks other bytes.
HookKind HookKindAt(uint64_t boundary, uint64_t changed, uint64_t stretchEnd);

// The Hook line of a patch of `changed` bytes from base + rva on in a module with no export, named
// module+0xRVA, its kind as HookKindAt finds it from base + boundaryRva, in a stretch that ends at
// base + endRva.
std::string UnexportedHookLine(const std::string& module, uint64_t base, uint32_t rva, uint32_t changed,
                               uint32_t boundaryRva, uint32_t endRva);
// The Hook lines of one-byte patches at the RVAs (ascending, well apart, each a one-byte
// instruction as the host shows it) of such a module: the first decoded from its own byte, each
// later one from behind the one before.
std::vector<std::string> OneByteHookLines(const std::string& module, uint64_t base, const std::vector<uint32_t>& rvas,
                                          uint32_t endRva);

// How the hook search names an address of debuggee pid that a hook leads to: from the module that
// holds it (fixture::PeFile::CodeName), or "outside every module (private, RWX)" from the memory
// region there, and then *outside is set.
std::string OwnerOf(uint32_t pid, uint64_t address, bool* outside);

// What the hook search of the debuggee's module (the one it reports first) writes for the patches
// it reports, each a few bytes in the module's first section, well apart, the rest of the section
// as the file holds it (relocated): a patch's bytes before are the file's.
struct PatchFindings {
  std::vector<std::string> diffs;              // the Diff lines, ascending
  std::vector<standin::HostLogLine> explained; // the Hook lines, then the Zero line, as the log window gets them
  uint32_t counted = 0;                        // the bytes the Diff lines count
  uint32_t hooks = 0;                          // Hook lines
  uint32_t outside = 0;                        // of them, with a destination no module holds
  uint32_t named = 0;                          // of them, with a destination: each looked up through the host

  // The explained lines' texts, as the scan log gets them.
  std::vector<std::string> ExplainedTexts() const;
  // The module's lines from its first Diff line to its count: the Diff lines, the explained lines
  // and "Complete: N byte diff".
  std::vector<std::string> Lines() const;
};

PatchFindings ExpectPatchFindings(const standin::DebuggeeReport& debuggee);
