// Paths, names and the texts built from them: 259 ANSI characters and the NUL, as the system and
// the host keep them.
#pragma once

#include <cstdint>

constexpr uint32_t kPathSize = 260;
