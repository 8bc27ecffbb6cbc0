// What the memory services look at while a process is being debugged: the live debuggee or a
// scripted description of one. Calls come from any thread, under the Host's lock.
#pragma once

#include <cstdint>
#include <string>

namespace standin {

struct ModuleInfo {
  uint32_t base;
  std::string path;
  bool pathRunsIntoUnreadablePage = false;
};

class Target {
public:
  virtual ~Target() = default;
  virtual uint32_t ProcessId() const = 0;
  // The module whose image holds the address.
  virtual bool FindModule(uint32_t address, ModuleInfo* found) = 0;
  // Reads a stretch that lies within one page.
  virtual bool ReadPage(uint32_t address, uint8_t* into, uint32_t size) = 0;
  virtual bool WriteByte(uint32_t address, uint8_t value) = 0;
};

} // namespace standin
