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
uint32_t CallDisasm(const uint8_t* source, uint32_t size, uint32_t address,
                    host_abi::DisasmRecord* record, int mode);
