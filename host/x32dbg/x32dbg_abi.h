// x32dbg's and x64dbg's side of the plug-in interface: the records they hand over and the services
// the plug-in imports by name from x32dbg.dll and x32bridge.dll, or x64dbg.dll and x64bridge.dll
// (C names; cdecl on x86). The same in both but for the pointer-sized parts. Shared by the plug-in
// and by the stand-in host that tests it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace x32dbg_abi {

using duint = uintptr_t; // the debugger's pointer-sized unsigned integer
constexpr bool kBits64 = sizeof(void*) == 8;

constexpr int kSdkVersion = 1;
constexpr std::size_t kPluginNameSize = 256;
constexpr int kCallbackMenuEntry = 18; // CBMENUENTRY

// pluginit's record: the handle is the debugger's, the rest the plug-in's.
struct InitRecord {
  int pluginHandle;
  int sdkVersion;
  int pluginVersion;
  char pluginName[kPluginNameSize];
};
static_assert(sizeof(InitRecord) == 268, "pluginit's record");

// plugsetup's record: the main window, then this plug-in's menus (its own under Plugins first).
struct SetupRecord {
  void* mainWindow;
  int menu;
  int menuDisasm;
  int menuDump;
  int menuStack;
  int menuGraph;
  int menuMemmap;
  int menuSymmod;
};
static_assert(sizeof(SetupRecord) == (kBits64 ? 40 : 32), "plugsetup's record");

// A menu click: the plug-in's own entry number.
struct MenuEntryRecord {
  int entry;
};

// DbgDisasmAt's record: the text (lower case) at 0, the instruction's length at 72 in both widths;
// its pointer-sized fields make it longer on x64.
constexpr std::size_t kInstructionRecordSize = kBits64 ? 368 : 328;
constexpr std::size_t kInstructionTextSize = 64;
constexpr std::size_t kInstructionLengthOffset = 72;
struct InstructionRecord {
  uint8_t bytes[kInstructionRecordSize];
};
static_assert(sizeof(InstructionRecord) == (kBits64 ? 368 : 328), "DbgDisasmAt's record");

using CommandCallback = bool (*)(int argc, char** argv);

} // namespace x32dbg_abi

extern "C" {
// x32dbg.dll
bool _plugin_registercommand(int handle, const char* name, x32dbg_abi::CommandCallback callback, bool debugOnly);
bool _plugin_unregistercommand(int handle, const char* name);
void _plugin_logputs(const char* text); // UTF-8
bool _plugin_menuaddentry(int menu, int entry, const char* title);

// x32bridge.dll
bool DbgMemRead(x32dbg_abi::duint address, void* out, x32dbg_abi::duint size);
bool DbgMemWrite(x32dbg_abi::duint address, const void* bytes, x32dbg_abi::duint size);
bool DbgIsDebugging(void);
bool DbgIsRunning(void);
void* DbgGetProcessHandle(void);
uint32_t DbgGetProcessId(void);
x32dbg_abi::duint DbgValFromString(const char* expression);
bool DbgValToString(const char* name, x32dbg_abi::duint value);
void DbgDisasmAt(x32dbg_abi::duint address, x32dbg_abi::InstructionRecord* out);
void GuiReferenceInitialize(const char* title);
void GuiReferenceAddColumn(int width, const char* title);
void GuiReferenceSetRowCount(int rows);
void GuiReferenceSetCellContent(int row, int column, const char* text);
void GuiReferenceReloadData(void);
}
