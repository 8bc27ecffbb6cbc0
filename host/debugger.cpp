#include "host/debugger.h"

namespace {

Debugger* g_debugger;

} // namespace

void UseDebugger(Debugger* debugger) { g_debugger = debugger; }

Debugger& HostDebugger() { return *g_debugger; }
