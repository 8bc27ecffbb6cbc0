// The debugger seam over x32dbg's services (x32dbg_abi.h), which any thread may call: its
// commands run on a thread of their own and read memory there. Addresses and sizes beyond its
// 32 bits read, write and find nothing.
#pragma once

#include "host/debugger.h"

class X32dbgDebugger : public Debugger {
public:
  bool FindModule(uint64_t address, DebuggerModule* out) override;
  uint64_t ReadMemory(void* out, uint64_t address, uint64_t size) override;
  uint64_t WriteMemory(const void* bytes, uint64_t address, uint64_t size) override;
  void* ProcessHandle() override;
  uint32_t ProcessId() override;
  bool Paused() override;
  uint32_t Disassemble(const uint8_t* bytes, uint32_t size, uint64_t address, InstructionText* out) override;
  uint32_t InstructionLength(const uint8_t* bytes, uint32_t size, uint64_t address) override;
  // Every line of the log goes to the debugger's log, which is its log window.
  bool LogWindowHoldsTheLog() override { return true; }
  // A line with an address becomes a row of the findings' reference view (its own log line comes
  // from the scan log, host_log.h); one without goes to the debugger's log.
  void Log(uint64_t address, bool highlighted, const char* text) override;
  void RunOnHostThread(void (*body)(void*), void* context) override;
  void ServeSentCalls() override;
};
