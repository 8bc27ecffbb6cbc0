// A DLL mapped into this process by this program's own code, the way an injector maps one: its
// sections copied, relocated, its imports resolved, its entry point called; never given to the
// loader, so no module list holds it.
#pragma once

#include <cstdint>
#include <string>

enum class HandMapping {
  Rwx,              // one allocation, PAGE_EXECUTE_READWRITE throughout, headers kept
  ErasedHeaders,    // allocated PAGE_READWRITE, each section given its own protection, the headers
                    // page zeroed and made read-only
  RwxErasedHeaders, // as Rwx, the headers page then zeroed
};

struct HandMapped {
  uintptr_t base = 0;  // the allocation, holding the image
  uint32_t size = 0;   // SizeOfImage
  uintptr_t entry = 0; // where its entry point is
  uint32_t sections = 0;
  uintptr_t code = 0; // its executable section's pages
  uint32_t codeSize = 0;
  uintptr_t function = 0; // the export it was called through
};

// Maps the DLL at path within a jump's reach of reachFrom (near_memory.h), calls its entry point and
// its export `function` (int (int, int)), which must add; fails the program otherwise. The DLL has
// one executable section.
HandMapped MapByHand(const std::string& path, const std::string& function, HandMapping how, const void* reachFrom);
