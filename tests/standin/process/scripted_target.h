// A debuggee that exists only as a description: modules with a path, a base and their bytes in
// memory. Each module's image starts on a page and covers whole pages; bytes past those given
// read as 0.
#pragma once

#include "target.h"
#include "tests/standin/services/standin_host.h"

namespace standin {

class ScriptedTarget : public Target {
public:
  explicit ScriptedTarget(ScriptedProcess process);

  // The description, each module padded to whole pages.
  const ScriptedProcess& Process() const { return process_; }
  uint32_t ProcessId() const override { return process_.processId; }
  uint32_t ProcessHandle() const override;
  bool FindModule(uint64_t address, ModuleInfo* found) override;
  bool LoadedAtStart(uint64_t) const override { return true; } // knownToHost says the rest
  bool ReadPage(uint64_t address, uint8_t* into, uint32_t size) override;
  bool WritePage(uint64_t address, const uint8_t* bytes, uint32_t size) override;

private:
  // The readable module byte at address, or null. Images cover whole pages, so a stretch within
  // one page lies in one module or in none.
  uint8_t* ByteAt(uint64_t address);

  ScriptedProcess process_;
};

} // namespace standin
