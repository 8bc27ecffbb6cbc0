// What the memory services look at while a process is being debugged: the live debuggee or a
// scripted description of one. Calls come from any thread, under the Host's lock.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

struct ModuleInfo {
  uint64_t base;
  uint32_t size; // of its image
  std::string path;
  bool pathRunsIntoUnreadablePage = false;
};

class Target {
public:
  virtual ~Target() = default;
  virtual uint32_t ProcessId() const = 0;
  // The host's own handle of the debuggee's process, or 0 where there is no process.
  virtual uint32_t ProcessHandle() const = 0;
  // The module whose image holds the address.
  virtual bool FindModule(uint64_t address, ModuleInfo* found) = 0;
  // Whether the module at base was loaded when the process started, not by the process later.
  virtual bool LoadedAtStart(uint64_t base) const = 0;
  // Reads a stretch that lies within one page.
  virtual bool ReadPage(uint64_t address, uint8_t* into, uint32_t size) = 0;
  // Writes a stretch that lies within one page, whatever its protection, unless it cannot be read.
  virtual bool WritePage(uint64_t address, const uint8_t* bytes, uint32_t size) = 0;
};

} // namespace standin
