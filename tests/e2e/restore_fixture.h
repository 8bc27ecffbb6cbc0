// Restores run as a user runs them, with the scan dialog's "Restore" button, and what a test
// expects of them, computed from what the debuggee reported it changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compare_fixture.h"

// The mode every restore write is made with: keep the host's breakpoints, no box of the host's
// own, drop its analysis of the bytes.
constexpr int kRestoreWriteMode = 7;

// A place the restore writes back: where, the bytes memory holds there and the file's.
struct RestorePlace {
  const char* target; // what its line says before the size: "", "import slot, ", "export entry, "
  uint32_t module;    // base of the module it lies in
  uint32_t address;
  std::vector<uint8_t> memory;
  std::vector<uint8_t> file;
};

// The places the debuggee changed, ascending: each patch from its first changed byte to its last
// (all of them in zlib1.dll; a restore would join two that lie at most 4 bytes apart, so that
// throws), each import slot of its program (loaded at programBase), each export entry.
std::vector<RestorePlace> ChangedPlaces(const standin::DebuggeeReport& report, uint32_t programBase);

// "E9 70 F9"
std::string HexWithBlanks(const std::vector<uint8_t>& bytes);
// The line of a place written whole, or of one the debugger wrote `written` bytes of.
std::string RestoredLine(const RestorePlace& place);
std::string RestoreFailLine(const RestorePlace& place, uint32_t written);
// The question asked before writing the places back.
std::string RestoreQuestion(const std::vector<RestorePlace>& places);
// The closing line when the places were written whole and `failed` others were not.
std::string RestoreClosingLine(const std::vector<RestorePlace>& written, uint32_t failed);

// The bytes at the address as the host reads the debuggee (size of them, 0 where it cannot).
std::vector<uint8_t> DebuggeeBytes(uint32_t address, size_t size);

bool IsRestoreLine(const std::string& message); // a Restored or Restore fail line

class RestoreTest : public CompareTest {
protected:
  void SetUp() override; // and no report left from an earlier run
  // Starts the debuggee with the flags; learns its program's base and the places it changed.
  void StartDebuggee(const std::string& flags);
  // Presses Restore and waits for the box that ends it: the Done box, or the not-paused box
  // when it comes first; then for the buttons.
  void PressRestore(standin::ScriptedUser& user);
  std::string ReportPath() const { return workDir_ + "\\Driftwarden.jsonl"; }

  uint32_t programBase_ = 0;
  std::vector<RestorePlace> places_; // ChangedPlaces of the debuggee
};
