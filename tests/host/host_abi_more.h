// Host services and values that plugin/host_abi.h does not declare yet; the stand-in serves them.
// A declaration there must match these to the letter.
#pragma once

#include <cstdint>

extern "C" {
uint32_t HostWriteMemory(const void* buffer, uint32_t address, uint32_t size, int mode); // 117
}

namespace standin {

constexpr int kValueProcessHandle = 20; // HostGetValue: the host's own handle; not to be closed

// HostWriteMemory's mode bits.
constexpr int kWriteRestore = 0x01;      // a write over a breakpoint keeps it: the 0xCC stays, its saved byte changes
constexpr int kWriteSilent = 0x02;       // no error box
constexpr int kWriteDropAnalysis = 0x04; // forget the analysis of the bytes written

// HostGetStatus.
constexpr int kStatusNone = 0;
constexpr int kStatusStopped = 1;
constexpr int kStatusRunning = 3;

} // namespace standin
