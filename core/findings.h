// What a finding's log line states, for the report that programs read (Driftwarden.jsonl). The
// scans hand these to their host beside the line (LineLog::Note); pure data.
#pragma once

#include <cstdint>

struct InstructionText;

// A Diff line: the byte that differs, the file's byte and the instruction there.
struct DiffFinding {
  uint32_t address = 0;
  uint32_t fileOffset = 0;
  uint8_t memory = 0;
  uint8_t file = 0;
  const InstructionText* instruction = nullptr; // null leaves the two texts out
};

// A Hook line, with the patch's bytes.
struct HookFinding {
  uint32_t address = 0;     // the first changed byte
  const char* function = "";
  uint32_t changed = 0;     // changed bytes
  const char* kind = "";    // HookKindText
  bool hasDestination = false;
  uint32_t destination = 0;
  const char* owner = "";   // who holds the destination
  bool outside = false;     // no module does
  const uint8_t* memory = nullptr; // the patch's bytes from address, in memory ...
  const uint8_t* file = nullptr;   // ... and in the file; either null leaves both out
  uint32_t length = 0;             // of each
};

// A further code section's line; the scope names the section.
struct SectionFinding {
  uint32_t address = 0;
  bool compared = false;
  uint32_t length = 0;     // compared: the bytes the file holds to compare
  const char* reason = ""; // not compared: why
};

// An Iat or Eat line: an import address table slot or an export address table entry that leads
// elsewhere or could not be checked, or a line about the table as a whole.
struct TableFinding {
  bool hasEntry = false;    // false: about the table as a whole (reason says what)
  uint32_t address = 0;     // the slot's or the entry's
  const char* function = ""; // "kernel32.dll!CreateFileA", "zlib1.dll!#7"
  bool hasDestination = false;
  uint32_t destination = 0; // where it leads now
  const char* owner = "";
  bool outside = false;
  bool hasExpected = false;
  uint32_t expected = 0;    // where it must lead: the loader's value, base + the file's RVA
  const char* reason = "";  // "" or why the entry or the table was not checked
};

// A Zero line: the first changed byte with a 0 on one side, and how many there are.
struct ZeroFinding {
  uint32_t address = 0;
  uint32_t count = 0;
};

// An Xor line.
struct XorFinding {
  uint32_t address = 0;
  const InstructionText* instruction = nullptr;
};
