// Hook searches run as a user runs them, through the scan dialog, and the log lines they leave.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin_test.h"
#include "scripted_user.h"

class CompareTest : public PluginTest {
protected:
  // Initialises the plug-in, opens the scan dialog from the CPU pane and runs script as the user,
  // who closes the dialog afterwards; then the host closes the plug-in (end banner).
  void AtTheDialog(const std::function<void(standin::ScriptedUser&)>& script);
  // Types text, presses SearchHook and waits for the box that ends the search.
  void SearchHook(standin::ScriptedUser& user, const std::string& text);
  // Ticks "Scan All Module", presses SearchHook and waits for the worker's final box.
  void SearchAllModules(standin::ScriptedUser& user);
  // The message of each log line, without its time; banners left out.
  std::vector<std::string> Messages() const;
};

// What the host's disassembler shows at address in the debuggee, read as the plug-in reads it.
struct Instruction {
  std::string dump;
  std::string result;
  std::string comment;
  uint32_t length; // the dump's hex digits halved: what the hook search counts and passes over
};
Instruction DisassembleInHost(uint32_t address);

// A file in the test debuggee's folder (its third-party module lies beside it).
std::string BesideTheDebuggee(const std::string& name);

// A byte other than the one given, and never 0 (the search passes over 0 bytes).
inline uint8_t Changed(uint8_t byte) { return static_cast<uint8_t>(byte == 0xFF ? 0x01 : byte + 1); }

// printf into a string, for expected log lines.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The path as the plug-in shows it: lower-cased (the test paths are ASCII).
std::string Lower(std::string path);
