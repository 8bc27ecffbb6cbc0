// The worker's status line, "[k/N] path", cut to its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes "[k/N] path" into out (capacity bytes, NUL included). When it does not fit, the path's
// beginning gives way to "..." so the file name stays in view.
void FormatModuleStatus(char* out, size_t capacity, int32_t k, int32_t count, const char* path);
