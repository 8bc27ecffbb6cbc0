// Whether the debuggee's code and addresses are 32 or 64 bits wide. The plug-in makes it known once,
// at its initialisation, before any scan: a 32-bit debugger's debuggees are 32-bit, a 64-bit one's
// are 64-bit. Until then it is 32-bit.
#pragma once

enum class CodeWidth { Bits32, Bits64 };

void UseTargetWidth(CodeWidth width);
CodeWidth TargetWidth();
