// A WalkHost for the tests: the disassembler answers from a script per address (or a default),
// log lines and progress posts are recorded, and a stop can be requested after a number of checks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/walk_host.h"

struct ScriptedInstruction {
  std::string dump;
  std::string result;
  std::string comment;
  std::vector<uint8_t> bytes; // the 16 debuggee bytes the host would read (rest 0)
};

class ScriptedHost : public WalkHost {
public:
  // The answer at addresses with no script of their own.
  ScriptedInstruction fallback{"90", "NOP", "", {0x90}};
  std::map<uint32_t, ScriptedInstruction> script;
  // StopRequested() answers false this many times, then true (-1: always false).
  int stopAfterChecks = -1;

  std::vector<uint32_t> disassembled; // addresses, in call order
  std::vector<std::string> lines;     // formatted log lines
  std::vector<uint32_t> ranges;       // PostProgressRange values
  std::vector<uint32_t> positions;    // PostProgressPos values
  std::vector<uint32_t> findings;     // addresses of the lines written as findings
  int stopChecks = 0;

  void Script(uint32_t address, std::string dump, std::string result = "", std::string comment = "",
              std::vector<uint8_t> bytes = {});

  void Disassemble(uint32_t address, uint8_t bytes[16], InstructionText* out) override;
  void Log(const char* format, ...) override WALK_HOST_PRINTF(2, 3);
  void Finding(uint32_t address, const char* line) override {
    findings.push_back(address);
    Log("%s", line);
  }
  bool StopRequested() override;
  void PostProgressRange(uint32_t max) override { ranges.push_back(max); }
  void PostProgressPos(uint32_t pos) override { positions.push_back(pos); }
};
