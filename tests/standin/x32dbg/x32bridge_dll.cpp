// The stand-in's x32bridge.dll: each service the plug-in imports from it, forwarded to the host.
#include "tests/standin/x32dbg/x32_services.h"

namespace {

// Null until StandinBind runs. Each service below calls through it unchecked, so binding has to
// come before the first call. Only the pointer is kept, so the table must outlive those calls.
const standin::X32Services* g_host;
using x32dbg_abi::duint;

} // namespace

// C linkage keeps C++ mangling out of the exported name. A second call replaces the table for
// later calls.
extern "C" void StandinBind(const standin::X32Services* services) { g_host = services; }

// Like its neighbours, this runs on the caller's thread and returns the host's answer unchanged,
// so locking is left to the host's functions.
bool DbgMemRead(duint address, void* out, duint size) { return g_host->memRead(address, out, size); }
bool DbgMemWrite(duint address, const void* bytes, duint size) { return g_host->memWrite(address, bytes, size); }
bool DbgIsDebugging(void) { return g_host->isDebugging(); }
bool DbgIsRunning(void) { return g_host->isRunning(); }
void* DbgGetProcessHandle(void) { return g_host->processHandle(); }
uint32_t DbgGetProcessId(void) { return g_host->processId(); }
duint DbgValFromString(const char* expression) { return g_host->valFromString(expression); }
bool DbgValToString(const char* name, duint value) { return g_host->valToString(name, value); }
void DbgDisasmAt(duint address, x32dbg_abi::InstructionRecord* out) { g_host->disasmAt(address, out); }
void GuiReferenceInitialize(const char* title) { g_host->referenceInitialize(title); }
void GuiReferenceAddColumn(int width, const char* title) { g_host->referenceAddColumn(width, title); }
void GuiReferenceSetRowCount(int rows) { g_host->referenceSetRowCount(rows); }
void GuiReferenceSetCellContent(int row, int column, const char* text) {
  g_host->referenceSetCellContent(row, column, text);
}
void GuiReferenceReloadData(void) { g_host->referenceReloadData(); }
