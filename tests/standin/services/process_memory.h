// What the host process holds, as a leak test or the benchmark sees it.
#pragma once

#include <cstddef>

namespace standin {

// The host process's private bytes: its committed private memory (heaps, stacks, the plug-in's
// buffers), summed over its address space region by region. Mapped files and images are not in it.
size_t PrivateBytes();

// The bytes in live blocks of the C runtime's heap, from which the plug-in's calloc and the host's
// own records come: what a scan kept, without what freed blocks leave committed.
size_t HeapBytesInUse();

// The host process's threads, as the system lists them: a scan worker that has ended is no
// longer among them (and its stack no longer in the private bytes).
size_t ThreadCount();

} // namespace standin
