// The debuggee's modules, from the system's module snapshots.
#pragma once

#include <cstdint>

// Any thread. The number of modules of pid; 0 when no snapshot can be taken.
int32_t CountModules(uint32_t pid);

// Any thread. The base of the first module of pid whose full path, lower-cased, contains text
// (already lower-cased by the caller); 0 when none does.
uint32_t FindModuleBase(uint32_t pid, const char* text);
