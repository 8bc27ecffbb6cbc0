// What a scan or a restore tells, as one value: its kind and its fields. The core writes a
// finding's log lines (finding_text.h) and its record (report_records.h) from that value, and a
// FindingSink takes it. A Finding only points to its fields, which are the caller's: it is made
// for the call that hands it on. Here are the fields only findings carry; a kind's fields of
// another part (a module's CompareOutcome, a CodeSection, ...) name their kind in their own
// header, as FindingKindOf below. Pure data.
#pragma once

#include <cstddef>
#include <cstdint>

struct InstructionText;
struct RestorePlan;
struct RestoreWrite;

// A Diff line: the byte that differs, the file's byte and the instruction there.
struct DiffFinding {
  uint64_t address = 0;
  uint32_t fileOffset = 0;
  uint8_t memory = 0;
  uint8_t file = 0;
  const InstructionText* instruction = nullptr; // null leaves the two texts out
};

// A Hook line, with the patch's bytes.
struct HookFinding {
  uint64_t address = 0; // the first changed byte
  const char* function = "";
  uint32_t changed = 0;  // changed bytes
  const char* kind = ""; // HookKindText
  bool hasDestination = false;
  uint64_t destination = 0;
  const char* owner = "";          // who holds the destination
  bool outside = false;            // no module does
  const uint8_t* memory = nullptr; // the patch's bytes from address, in memory ...
  const uint8_t* file = nullptr;   // ... and in the file; either null leaves both out of the record
  uint32_t length = 0;             // of each
  const char* path = "";           // how the destination was found, when it took more than one instruction
};

// A Zero line: the first changed byte with a 0 on one side, and how many there are; and the
// patches of such bytes that got no Hook line (beyond those a module gets).
struct ZeroFinding {
  uint64_t address = 0;
  uint32_t count = 0;
  uint32_t unlisted = 0;
};

// An Iat or Eat line: an import address table slot or an export address table entry that leads
// elsewhere or could not be checked, or a line about an import module or the export table as a
// whole.
struct TableFinding {
  bool hasEntry = false;     // false: about the import module or the table as a whole (reason says what)
  uint64_t address = 0;      // the slot's or the entry's
  const char* function = ""; // "kernel32.dll!CreateFileA", "zlib1.dll!#7"; the module's name without an entry
  bool hasDestination = false;
  uint64_t destination = 0; // where it leads now
  const char* owner = "";
  bool outside = false;
  bool hasExpected = false;
  uint64_t expected = 0;   // where it must lead: the loader's value, base + the file's RVA
  const char* reason = ""; // "" or why the entry or the table was not checked
  uint32_t import = 0;     // an import module as a whole: its index in the import directory
  bool wholeTable = false; // an Iat finding about the module's import slots as a whole (function:
                           // the module's name), not one import module; an Eat one without an entry always is
};

// An Xor line.
struct XorFinding {
  uint64_t address = 0;
  const InstructionText* instruction = nullptr;
};

// A Header line: the module's headers in memory differ from its file's where the loader leaves
// them as the file has them.
enum class HeaderChange { Erased, EntryPoint, SectionFlags, MoreSectionFlags, FileNotImage };

struct HeaderFinding {
  HeaderChange change = HeaderChange::Erased;
  uint64_t address = 0;     // the field in memory; the module's base when the headers are erased
  const char* module = "";  // the module's file name
  const char* section = ""; // SectionFlags: the section's name, as the file gives it
  uint32_t memory = 0;      // the field's value in memory ...
  uint32_t file = 0;        // ... and in the file; MoreSectionFlags: how many sections more
  uint32_t fields = 0;      // FileNotImage: the ImageField bits (core/pe/module_identity.h) that differ
};

// A place a restore wrote back, or tried to.
struct RestoredFinding {
  const RestorePlan* plan = nullptr;
  const RestoreWrite* write = nullptr; // one of plan's
  uint32_t written = 0;                // what the debugger said it wrote
  const char* module = "";             // the path of the file of the module the place lies in
  bool changed = false;                // the debuggee held other bytes there by then: not written
};

// What executable memory that no listed module accounts for holds.
enum class MemoryContent {
  PeImage,       // a PE image at the start of its allocation
  HeadersErased, // an image whose headers are gone: a section table left, or a zero first page before its code
  MappedImage,   // an image mapping of the system's
  Code,          // anything else
};

// A Memory line: one place of executable memory that no listed module accounts for (adjacent
// committed regions of one allocation, each executable now or allocated so), or a line about the
// walk as a whole.
struct MemoryFinding {
  bool hasPlace = false; // false: about the walk (reason says what)
  uint64_t address = 0;  // the place's first byte
  uint64_t size = 0;
  uint32_t type = 0;    // kMemPrivate, kMemMapped or kMemImage
  uint32_t protect = 0; // its first region's that is executable now, else its first region's
  uint32_t allocationProtect = 0;
  bool executable = false; // a region of it is executable now
  MemoryContent content = MemoryContent::Code;
  uint64_t imageBase = 0; // PeImage, HeadersErased: where the image starts
  const char* name = "";  // PeImage: the name its export directory gives, "" for none
  bool hasEntry = false;
  uint64_t entryPoint = 0;
  uint32_t sections = 0;                        // PeImage, HeadersErased: 0 when not known
  const char* path = "";                        // MappedImage: its file as the system names it, "" when it does not
  const InstructionText* instruction = nullptr; // Code: the first instruction; null when unreadable
  uint64_t instructionAt = 0;                   // Code: where it starts past the zeros the place opens with; 0 for none
  uint32_t hooks = 0;                           // Hook, Iat and Eat lines of the search that lead into it
  const char* reason = "";
  uint32_t more = 0; // about the walk: the places beyond the listed ones, which reason counts
};

// A line about a module beside its findings: its opening line, and notes on what its comparison
// did not or could not do; or the note that a restore could not be planned.
enum class ScanNote {
  Lookup,                // the module a single-module scan looks for: its typed name, base 0 when not found
  Opened,                // the module's opening line
  OpenedSystemDll,       // the same, for a module whose import address table opens its first section
  NotYetListed,          // compared from the process's own list
  RelocationsNotApplied, // count: the malformed relocations
  SectionsBeyond,        // count: the code sections beyond the limit, not compared
  SectionNoMemory,       // no memory for a further section's copy
  ModuleListUnavailable, // no import slot checked
  RestoreNoMemory,       // about the debuggee: no memory for the restore's plan
};

struct NoteFinding {
  ScanNote note = ScanNote::Opened;
  uint32_t count = 0;
  uint32_t limit = 0; // SectionsBeyond: the sections compared at most
};

enum class FindingKind {
  Outcome,    // how one module's comparison ended: a CompareOutcome
  Diff,       // DiffFinding
  Hook,       // HookFinding
  Zero,       // ZeroFinding
  Section,    // a further code section of a hook search: a CodeSection
  Iat,        // TableFinding
  Eat,        // TableFinding
  Xor,        // XorFinding
  Header,     // HeaderFinding
  Restored,   // RestoredFinding
  Restore,    // what a restore wrote in all: RestoreTotals
  Summary,    // what an all-modules hook search found: HookSearchCounts
  Memory,     // MemoryFinding
  Note,       // NoteFinding
  NotWritten, // a file of the log that lost lines or records: NotWrittenFinding
};
constexpr size_t kFindingKindCount = static_cast<size_t>(FindingKind::NotWritten) + 1;

// The kind of a finding made of Fields: each kind's fields specialise it, beside their type.
template <typename Fields>
struct FindingKindOf;

#define FINDING_KIND_OF(Fields, Kind)                      \
  template <>                                              \
  struct FindingKindOf<Fields> {                           \
    static constexpr FindingKind kind = FindingKind::Kind; \
  }

struct Finding {
  template <typename Fields>
  Finding(const Fields& fields) : kind(FindingKindOf<Fields>::kind), fields_(&fields) {}
  // The two tables' findings share their fields.
  static Finding Iat(const TableFinding& slot) { return Finding(FindingKind::Iat, &slot); }
  static Finding Eat(const TableFinding& entry) { return Finding(FindingKind::Eat, &entry); }

  // The fields, of the type that kind names.
  template <typename Fields>
  const Fields& As() const {
    return *static_cast<const Fields*>(fields_);
  }

  FindingKind kind;

private:
  Finding(FindingKind tableKind, const void* fields) : kind(tableKind), fields_(fields) {}
  const void* fields_;
};

FINDING_KIND_OF(DiffFinding, Diff);
FINDING_KIND_OF(HookFinding, Hook);
FINDING_KIND_OF(ZeroFinding, Zero);
FINDING_KIND_OF(XorFinding, Xor);
FINDING_KIND_OF(HeaderFinding, Header);
FINDING_KIND_OF(RestoredFinding, Restored);
FINDING_KIND_OF(MemoryFinding, Memory);
FINDING_KIND_OF(NoteFinding, Note);
