// The debugger seam over OllyDbg 1.10's services (host_calls.h), which are 32 bits wide: an
// address or size beyond them reads, writes and finds nothing.
#pragma once

#include "host/debugger.h"

class OllyDbgDebugger : public Debugger {
public:
  bool FindModule(uint64_t address, DebuggerModule* out) override;
  uint64_t ReadMemory(void* out, uint64_t address, uint64_t size) override;
  uint64_t WriteMemory(const void* bytes, uint64_t address, uint64_t size) override;
  void* ProcessHandle() override;
  uint32_t ProcessId() override;
  bool Paused() override;
  uint32_t Disassemble(const uint8_t* bytes, uint32_t size, uint64_t address, InstructionText* out) override;
  uint32_t InstructionLength(const uint8_t* bytes, uint32_t size, uint64_t address) override;
  void Log(uint64_t address, bool highlighted, const char* text) override;
  void RunOnHostThread(void (*body)(void*), void* context) override;
  void ServeSentCalls() override;
};
