// A plug-in library loaded into the host: its five exports, and a way to point one of its
// imports elsewhere.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

class PluginModule {
public:
  using DataFn = int (*)(char* shortName);
  using InitFn = int (*)(int hostVersion, HWND mainWindow, unsigned long* features);
  using MenuFn = int (*)(int origin, char* data, void* item);
  using ActionFn = void (*)(int origin, int action, void* item);
  using CloseFn = int (*)();

  // Throws unless the library loads and exports _ODBG_Plugindata and _ODBG_Plugininit.
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // Replaces the address the library imports for dll!function; false if it has no such import.
  bool RedirectImport(const char* dll, const char* function, void* replacement);

  DataFn data;
  InitFn init;
  MenuFn menu; // the others may be absent (null), as the debugger allows
  ActionFn action;
  CloseFn close;

private:
  HMODULE module_;
};

// Replaces the address module imports for dll!function; false if it has no such import.
bool RedirectImport(HMODULE module, const char* dll, const char* function, void* replacement);

} // namespace standin
