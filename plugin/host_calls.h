// The table of host services as the rest of the plug-in calls them. The host wants its services
// called on its user-interface thread, so calls from a scan worker are sent there and carried out
// by that thread's message loop; calls on that thread go straight through.
#pragma once

#include <cstdint>

#include "host_abi.h"
#include "scan/fault_guard.h"
#include "scan/walk_host.h"

// User-interface thread, at initialisation and at closing. Should the window not be made, workers'
// calls go straight through.
void StartHostCalls();
void StopHostCalls();

// Carries out host calls that workers have sent; the user-interface thread calls it while it
// waits for workers without a message loop of its own.
void ServeHostCalls();

// Any thread. A fault inside the host is raised again on the calling thread.
void* CallFindModule(uint32_t base);
uint32_t CallReadMemory(void* buffer, uint32_t address, uint32_t size, int mode);
// One instruction as the host read and disassembled it.
struct HostInstruction {
  uint32_t address;
  uint8_t bytes[16]; // what the host read there; 0 where it could not
  InstructionText text;
};

// Instructions one after the other, as the host gave them.
struct HostRun {
  static constexpr uint32_t kCapacity = 64;
  HostInstruction instructions[kCapacity];
  uint32_t count;
  bool faulted;     // the host faulted on the instruction after the last one
  GuardFault fault; // and how
};

// Reads and disassembles the instruction at address, then each following one (starting where the
// one before ends, by its dump's bytes, at least one) while it starts below end and the run has
// room, up to capacity: one trip to the user-interface thread for all of them. A fault of the
// host ends the run and is kept for the caller to raise where the instruction was wanted.
void CallDisassembleRun(uint32_t address, uint32_t end, uint32_t capacity, HostRun* run);
