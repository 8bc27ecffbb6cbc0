// OLLYDBG.EXE's services as the plug-in calls them, through its Debugger (ollydbg_debugger.h) and
// its entry points; nothing else calls the host. The host wants its services called on its
// user-interface thread, so a call from a scan worker is sent there and carried out by that
// thread's message loop; a call on that thread goes straight through. A fault inside the host is
// raised again on the calling thread, with its original code and address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/ollydbg/host_abi.h"

// User-interface thread, at initialisation and at closing. Should the window not be made, workers'
// calls go straight through.
void StartHostCalls();
void StopHostCalls();

// Carries out host calls that workers have sent; the user-interface thread calls it while it
// waits for workers without a message loop of its own.
void ServeHostCalls();

// Any thread. Runs body(context) on the user-interface thread and returns once it has; a fault
// there is raised again here. Whatever the body calls of this file then goes straight through.
void RunOnUiThread(void (*body)(void*), void* context);

// Any thread, each one service.
void CallAddToList(uint32_t address, int highlight, const char* text); // text shown as it is
int CallGetStatus();
uint32_t CallGetValue(int code);
// The host's record of the module holding address, copied: its base, size and path (always
// terminated, cut to fit). False, the path empty, when the host knows no module there.
struct HostModule {
  uint32_t base = 0;
  uint32_t size = 0;
  char path[kPathSize] = "";
};
bool CallFindModule(uint32_t address, HostModule* out);
uint32_t CallReadMemory(void* buffer, uint32_t address, uint32_t size, int mode);
// Bytes the host wrote; 0 when it refused.
uint32_t CallWriteMemory(const void* buffer, uint32_t address, uint32_t size, int mode);
// The instruction's length; the record's texts as mode asks for them.
uint32_t CallDisasm(const uint8_t* bytes, uint32_t size, uint32_t address, host_abi::DisasmRecord* record, int mode);
