// What the plug-in asks of the debugger it runs in, whichever debugger that is. Addresses and
// sizes are 64 bits wide here so a 64-bit debugger fits behind it; a 32-bit one narrows them.
// Any thread may call, unless a function says otherwise: an implementation carries each call to
// the thread its debugger wants it on.
#pragma once

#include <cstdint>

#include "core/base/walk_host.h"
#include "host/path_size.h"

// The debugger's record of a module: where it is loaded, and its path (terminated, cut to fit).
struct DebuggerModule {
  uint64_t base = 0;
  uint64_t size = 0;
  char path[kPathSize] = "";
};

class Debugger {
public:
  virtual ~Debugger() = default;

  // The record of the module that holds address, copied; false, *out empty, when the debugger
  // lists none there.
  virtual bool FindModule(uint64_t address, DebuggerModule* out) = 0;

  // The debuggee's bytes as they would be without the debugger's own breakpoints; the bytes read.
  virtual uint64_t ReadMemory(void* out, uint64_t address, uint64_t size) = 0;
  // Writes bytes over the debuggee's, keeping the debugger's breakpoints and analysis right and
  // showing no box; the bytes written, 0 when the debugger refused.
  virtual uint64_t WriteMemory(const void* bytes, uint64_t address, uint64_t size) = 0;

  // The debugger's handle of the debuggee (its own: never to be closed), null without one; and
  // the debuggee's process id, 0 without one.
  virtual void* ProcessHandle() = 0;
  virtual uint32_t ProcessId() = 0;
  // Whether the debuggee is paused.
  virtual bool Paused() = 0;

  // The one instruction at address, from bytes (size of them), which are what the debuggee holds
  // there as read or copied: its texts; its length in bytes. A debugger that disassembles its
  // debuggee in place may read it there instead.
  virtual uint32_t Disassemble(const uint8_t* bytes, uint32_t size, uint64_t address, InstructionText* out) = 0;
  // The same instruction's length alone, as Disassemble gives it, without the texts' cost.
  virtual uint32_t InstructionLength(const uint8_t* bytes, uint32_t size, uint64_t address) = 0;

  // A line in the debugger's log window, shown at address (none: 0); text is shown as it is.
  virtual void Log(uint64_t address, bool highlighted, const char* text) = 0;
  // Whether the debugger's log window already gets every line of the plug-in's log: a logged
  // line is then not shown there again without an address.
  virtual bool LogWindowHoldsTheLog() { return false; }

  // Runs body(context) on the thread the debugger wants its calls made on and returns once it
  // has; a fault there is raised again here. The calls the body makes then go straight through.
  virtual void RunOnHostThread(void (*body)(void*), void* context) = 0;
  // On the thread of RunOnHostThread, while it waits for workers: carries out what they sent.
  virtual void ServeSentCalls() = 0;

  // Whole reads are what most callers want.
  bool ReadWhole(void* out, uint64_t address, uint64_t size) { return ReadMemory(out, address, size) == size; }
};

// The debugger the plug-in runs in: set once by the plug-in's initialisation, before any scan.
void UseDebugger(Debugger* debugger);
Debugger& HostDebugger();
