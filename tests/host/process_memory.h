// What the host process holds of memory, as a leak test or the benchmark sees it.
#pragma once

#include <cstddef>

namespace standin {

// The host process's private bytes: its committed private memory (heaps, stacks, the plug-in's
// buffers), summed over its address space region by region. Mapped files and images are not in it.
size_t PrivateBytes();

} // namespace standin
