// The stand-in's x32dbg.dll: each service the plug-in imports from it, forwarded to the host.
#include "tests/standin/x32dbg/x32_services.h"

namespace {

const standin::X32Services* g_host;

} // namespace

extern "C" void StandinBind(const standin::X32Services* services) { g_host = services; }

bool _plugin_registercommand(int handle, const char* name, x32dbg_abi::CommandCallback callback, bool debugOnly) {
  return g_host->registerCommand(handle, name, callback, debugOnly);
}
bool _plugin_unregistercommand(int handle, const char* name) { return g_host->unregisterCommand(handle, name); }
void _plugin_logputs(const char* text) { g_host->logPuts(text); }
bool _plugin_menuaddentry(int menu, int entry, const char* title) { return g_host->menuAddEntry(menu, entry, title); }
