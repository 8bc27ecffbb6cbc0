// The walks' host for the native tests: the disassembler answers from a script per address (or a
// default); what the walk asks is recorded (RecordingHost).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/recording_host.h"

struct ScriptedInstruction {
  std::string dump;
  std::string result;
  std::string comment;
  std::vector<uint8_t> bytes; // the 16 debuggee bytes the host would read (rest 0)
};

class ScriptedHost : public RecordingHost {
public:
  // The answer at addresses with no script of their own.
  ScriptedInstruction fallback{"90", "NOP", "", {0x90}};
  std::map<uint64_t, ScriptedInstruction> script;

  void Script(uint64_t address, std::string dump, std::string result = "", std::string comment = "",
              std::vector<uint8_t> bytes = {});

protected:
  void Answer(uint64_t address, uint8_t bytes[16], InstructionText* out) override;
};
