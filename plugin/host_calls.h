// The table of host services as the rest of the plug-in calls them. The host wants its services
// called on its user-interface thread, so calls from a scan worker are sent there and carried out
// by that thread's message loop; calls on that thread go straight through.
#pragma once

#include <cstdint>

#include "host_abi.h"

// User-interface thread, at initialisation and at closing.
bool StartHostCalls();
void StopHostCalls();

// Carries out host calls that workers have sent; the user-interface thread calls it while it
// waits for workers without a message loop of its own.
void ServeHostCalls();

// Any thread. A fault inside the host is raised again on the calling thread.
void* CallFindModule(uint32_t base);
uint32_t CallReadMemory(void* buffer, uint32_t address, uint32_t size, int mode);
// Reads the 16 bytes at address (those under the host's breakpoints restored) and disassembles
// the instruction they start, in one trip to the user-interface thread.
void CallDisassembleAt(uint32_t address, uint8_t bytes[16], host_abi::DisasmRecord* record);
