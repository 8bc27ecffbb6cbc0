#include "core/base/code_width.h"

namespace {
CodeWidth g_width = CodeWidth::Bits32;
}

void UseTargetWidth(CodeWidth width) { g_width = width; }
CodeWidth TargetWidth() { return g_width; }
