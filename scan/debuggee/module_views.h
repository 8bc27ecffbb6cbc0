// The views of a listed module that the plug-in checks before it trusts it (core/module_identity.h),
// taken from the debugger's record, the kernel's memory map of the debuggee and its memory.
#pragma once

#include <cstdint>

#include "core/pe/module_identity.h"
#include "host/debugger.h"

// The headers read from memory: the loader maps them in the image's first page.
constexpr uint32_t kLoadedHeaderBytes = 0x1000;

// Any thread. The views of the module listed at base with listedSize bytes; record is the
// debugger's (null when it has none), process its handle of the debuggee (null when it has none).
ModuleViews TakeModuleViews(uint64_t base, uint32_t listedSize, const DebuggerModule* record, void* process);

// The bytes of the module's headers in memory: its first page, at most its extent.
inline uint32_t LoadedHeaderLength(const ModuleViews& views) {
  return views.extent < kLoadedHeaderBytes ? views.extent : kLoadedHeaderBytes;
}

// Any thread. Copies the module's first bytes, at most its extent, into out; the bytes delivered.
uint32_t ReadLoadedHeaders(const ModuleViews& views, uint8_t (&out)[kLoadedHeaderBytes]);
