// What the tests learn about processes on their own, apart from the plug-in: a debuggee's modules
// and the programs that the host process started.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

struct SnapshotModule {
  uint64_t base;
  std::string path;
  uint32_t size = 0; // of its image in memory
};

// The process's modules in tool-help snapshot order (the main executable first).
std::vector<SnapshotModule> ModulesOf(DWORD pid);

// Process IDs of the running children of this process whose program file is named exeName
// (letter case ignored).
std::vector<DWORD> ChildProcessesNamed(const std::string& exeName);

// The command line the process was started with, as its own parameter block holds it; empty
// while the process has not set it up yet.
std::string CommandLineOf(DWORD pid);

// Ends the process and waits (bounded) until it is gone.
void EndProcess(DWORD pid);
