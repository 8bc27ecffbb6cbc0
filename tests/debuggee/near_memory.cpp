#include "near_memory.h"

#include <cstdint>

void* AllocateNear(const void* module, size_t size, DWORD protection) {
#ifdef _WIN64
  constexpr uintptr_t kGranularity = 0x10000;
  constexpr uintptr_t kReach = 0x7FFF0000;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(module) + kGranularity - 1) & ~(kGranularity - 1);
  for (uintptr_t at = from; at - from + size < kReach; at += kGranularity) {
    void* memory = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, protection);
    if (memory != nullptr) return memory;
  }
  return nullptr;
#else
  (void)module;
  return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, protection);
#endif
}
