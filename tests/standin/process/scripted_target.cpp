#include "scripted_target.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "module_snapshots.h"
#include "page_read.h"

namespace standin {

ScriptedTarget::ScriptedTarget(ScriptedProcess process) : process_(std::move(process)) {
  for (ScriptedModule& module : process_.modules) {
    if (module.base % kPageSize != 0)
      throw std::runtime_error("a scripted module's base must be page-aligned, as an image's is");
    size_t pages = (module.memory.size() + kPageSize - 1) / kPageSize;
    module.memory.resize(std::max<size_t>(pages, 1) * kPageSize);
    if (module.imageSize == 0) module.imageSize = static_cast<uint32_t>(module.memory.size());
  }
}

uint8_t* ScriptedTarget::ByteAt(uint64_t address) {
  const uint64_t page = address - address % kPageSize;
  if (std::find(process_.unreadablePages.begin(), process_.unreadablePages.end(), page) !=
      process_.unreadablePages.end())
    return nullptr;
  for (ScriptedModule& module : process_.modules) {
    if (address >= module.base && address - module.base < module.memory.size())
      return &module.memory[address - module.base];
  }
  return nullptr;
}

uint32_t ScriptedTarget::ProcessHandle() const { return ModuleSnapshots::kScriptedProcessHandle; }

bool ScriptedTarget::FindModule(uint64_t address, ModuleInfo* found) {
  for (const ScriptedModule& module : process_.modules) {
    if (module.knownToHost && address >= module.base && address - module.base < module.imageSize) {
      *found = {module.base, module.imageSize, module.path, module.pathRunsIntoUnreadablePage};
      return true;
    }
  }
  return false;
}

bool ScriptedTarget::ReadPage(uint64_t address, uint8_t* into, uint32_t size) {
  const uint8_t* from = ByteAt(address);
  if (from == nullptr) return false;
  std::memcpy(into, from, size);
  return true;
}

bool ScriptedTarget::WritePage(uint64_t address, const uint8_t* bytes, uint32_t size) {
  uint8_t* to = ByteAt(address);
  if (to == nullptr) return false;
  std::memcpy(to, bytes, size);
  return true;
}

} // namespace standin
