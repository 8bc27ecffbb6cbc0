// The host debugger's side of the plug-in interface: the services the plug-in imports from
// OLLYDBG.EXE by ordinal, and the layout of the two records they hand over.
// Shared by the plug-in and by the stand-in host that tests it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/path_size.h"

extern "C" {
// Ordinals are fixed by host_imports.def; every service is cdecl.
int HostAddToList(uint32_t address, int highlight, const char* format, ...); // 2
uint32_t HostDisasm(const uint8_t* source, uint32_t size, uint32_t address, const uint8_t* decoded, void* record,
                    int mode,
                    uint32_t threadId);                                                  // 31
void* HostFindModule(uint32_t address);                                                  // 45
int HostGetStatus(void);                                                                 // 73
uint32_t HostGetValue(int code);                                                         // 88
uint32_t HostReadMemory(void* buffer, uint32_t address, uint32_t size, int mode);        // 101
uint32_t HostWriteMemory(const void* buffer, uint32_t address, uint32_t size, int mode); // 117
}

namespace host_abi {

constexpr int kValueProcessHandle = 20; // HostGetValue: the debuggee's process handle (the host's own)
constexpr int kValueProcessId = 21;     // HostGetValue: the debuggee's process ID
constexpr int kReadSkipBreakpoints = 3; // HostReadMemory: bytes under the host's breakpoints restored

// HostWriteMemory's mode bits.
constexpr int kWriteRestore = 0x01;      // a write over a host breakpoint keeps it (its saved byte changes)
constexpr int kWriteSilent = 0x02;       // no error box
constexpr int kWriteDropAnalysis = 0x04; // the host forgets its analysis of the bytes written

// HostGetStatus.
constexpr int kStatusNone = 0;
constexpr int kStatusStopped = 1; // paused
constexpr int kStatusRunning = 3;
constexpr int kDisasmLength = 0;    // HostDisasm: the length alone, every text left empty
constexpr int kDisasmFull = 4;      // HostDisasm: dump, result text and comment
constexpr int kPluginVersion = 110; // plug-in interface version
constexpr std::size_t kShortNameSize = 32;
constexpr std::size_t kMenuSize = 4096;

// Module record, kept by the host: it opens with the module's base and size, and holds its path.
constexpr std::size_t kModuleBaseOffset = 0;
constexpr std::size_t kModuleSizeOffset = 4;
constexpr std::size_t kModulePathOffset = 80;
constexpr std::size_t kModulePathSize = kPathSize;

// Disassembly record: storage the caller provides, texts filled by the host.
constexpr std::size_t kDisasmRecordSize = 2156;
constexpr std::size_t kDisasmTextSize = 256;
constexpr std::size_t kDumpOffset = 4;
constexpr std::size_t kResultOffset = 260;
constexpr std::size_t kCommentOffset = 516;

struct DisasmRecord {
  uint8_t bytes[kDisasmRecordSize];
};

} // namespace host_abi
