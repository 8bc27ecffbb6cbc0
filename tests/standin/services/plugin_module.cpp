#include "plugin_module.h"

#include <cstring>
#include <stdexcept>

namespace standin {
namespace {

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

PluginModule::PluginModule(const std::string& path) : module_(LoadLibraryA(path.c_str())) {
  if (module_ == nullptr)
    throw std::runtime_error("cannot load the plug-in " + path + " (error " + std::to_string(GetLastError()) + ")");
  data = Export<DataFn>(module_, "_ODBG_Plugindata");
  init = Export<InitFn>(module_, "_ODBG_Plugininit");
  menu = Export<MenuFn>(module_, "_ODBG_Pluginmenu");
  action = Export<ActionFn>(module_, "_ODBG_Pluginaction");
  close = Export<CloseFn>(module_, "_ODBG_Pluginclose");
  if (data == nullptr || init == nullptr) {
    FreeLibrary(module_);
    throw std::runtime_error("the plug-in " + path + " does not export _ODBG_Plugindata and _ODBG_Plugininit");
  }
}

PluginModule::~PluginModule() { FreeLibrary(module_); }

bool PluginModule::RedirectImport(const char* dll, const char* function, void* replacement) {
  return standin::RedirectImport(module_, dll, function, replacement);
}

bool RedirectImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  // The loader has checked these headers; the library is our own build, of this program's width
  // (a PE32+ optional header holds its directories further on).
  auto* image = reinterpret_cast<uint8_t*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(image + imports.VirtualAddress); entry->Name != 0;
       ++entry) {
    if (lstrcmpiA(reinterpret_cast<const char*>(image + entry->Name), dll) != 0) continue;
    DWORD names = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
    auto* name = reinterpret_cast<IMAGE_THUNK_DATA*>(image + names);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(image + entry->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(image + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD oldProtection;
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &oldProtection)) return false;
      slot->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, oldProtection, &oldProtection);
      return true;
    }
  }
  return false;
}

} // namespace standin
