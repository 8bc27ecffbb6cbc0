// A debugger the plug-in runs in, as the tests shared by both hosts drive it: each stand-in host
// implements it, the OllyDbg one through the scan dialog, the x32dbg one through its commands.
// Created, and called, on the test's thread, which is the host's user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/fixtures/compare_fixture.h"
#include "tests/standin/services/standin_host.h"

// A line the host shows of the scan, at the address a double click follows (0: none).
struct ShownLine {
  uint64_t address;
  std::string text;
  bool operator==(const ShownLine& other) const { return address == other.address && text == other.text; }
};
inline std::ostream& operator<<(std::ostream& out, const ShownLine& line) {
  return out << "{" << line.address << ", \"" << line.text << "\"}";
}

class HostUnderTest {
public:
  virtual ~HostUnderTest() = default;

  virtual void StartDebuggee(const std::string& commandLine) = 0;
  virtual const standin::DebuggeeReport& Debuggee() const = 0;
  virtual void StopDebugging() = 0;
  // Loads and starts the plug-in; once all is done, Close stops it (its end banner).
  virtual void Load() = 0;
  virtual void Close() = 0;

  // What a user runs: a hook search of the module whose path holds text, or of every module
  // (text ""); an XOR sweep of one module; a restore of every module, the question answered yes.
  // Each returns once the scan has ended.
  virtual void SearchHook(const std::string& text) = 0;
  virtual void Xor(const std::string& text) = 0;
  virtual void Restore() = 0;

  // The findings shown at their addresses, in order: the log window's lines, or the reference
  // views' rows.
  virtual std::vector<std::string> FindingsShown() const = 0;
  // Every line the host shows of the scans with its address, in order: the log window's, or the
  // reference views' rows.
  virtual std::vector<ShownLine> LinesShown() const = 0;
  // The host's disassembly at address in the debuggee, and its read of the debuggee's memory.
  virtual Instruction Disassemble(uint64_t address) = 0;
  virtual bool Read(void* out, uint64_t address, uint32_t size) = 0;
  // Every write the plug-in asked of the host, in order.
  virtual std::vector<standin::WriteCall> Writes() const = 0;
  // What went wrong in the equipment.
  virtual std::vector<std::string> Failures() const = 0;
};

// X64dbg is the stand-in x32dbg built 64-bit: the one host of the 64-bit tree.
enum class HostKind { OllyDbg, X32dbg, X64dbg };
// "OllyDbg", "X32dbg" or "X64dbg", for the names of the tests.
inline std::string HostName(HostKind kind) {
  return kind == HostKind::OllyDbg ? "OllyDbg" : kind == HostKind::X32dbg ? "X32dbg" : "X64dbg";
}
inline void PrintTo(HostKind kind, std::ostream* out) { *out << HostName(kind); }

namespace standin {
class X32Host;
}
// What the stand-in x32dbg's DbgDisasmAt and DbgMemRead give the plug-in, as the expectations ask.
HostProbe X32dbgProbe(standin::X32Host& host);

// A fresh stand-in host of that kind.
std::unique_ptr<HostUnderTest> MakeHost(HostKind kind);
