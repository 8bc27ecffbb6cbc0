// What the stand-in's x32dbg.dll and x32bridge.dll forward each service to: a table of the host
// program's functions, handed to each DLL (its StandinBind export) before the plug-in loads.
#pragma once

#include "host/x32dbg/x32dbg_abi.h"

namespace standin {

struct X32Services {
  using duint = x32dbg_abi::duint;
  // x32dbg.dll
  bool (*registerCommand)(int handle, const char* name, x32dbg_abi::CommandCallback callback, bool debugOnly);
  bool (*unregisterCommand)(int handle, const char* name);
  void (*logPuts)(const char* text);
  bool (*menuAddEntry)(int menu, int entry, const char* title);
  // x32bridge.dll
  bool (*memRead)(duint address, void* out, duint size);
  bool (*memWrite)(duint address, const void* bytes, duint size);
  bool (*isDebugging)();
  bool (*isRunning)();
  void* (*processHandle)();
  uint32_t (*processId)();
  duint (*valFromString)(const char* expression);
  bool (*valToString)(const char* name, duint value);
  void (*disasmAt)(duint address, x32dbg_abi::InstructionRecord* out);
  void (*referenceInitialize)(const char* title);
  void (*referenceAddColumn)(int width, const char* title);
  void (*referenceSetRowCount)(int rows);
  void (*referenceSetCellContent)(int row, int column, const char* text);
  void (*referenceReloadData)();
};

using BindFn = void (*)(const X32Services* services);

} // namespace standin
