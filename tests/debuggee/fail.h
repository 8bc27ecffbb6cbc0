// How the debuggee gives up: "error: ..." on its report, and exit code 1.
#pragma once

#include <string>

[[noreturn]] void Fail(const std::string& what);
