// The functions x32dbg (or x64dbg) calls, and the library entry point. pluginit, plugsetup,
// plugstop and the menu's callback run on its user-interface thread.
#include <windows.h>

#include <cstring>

#include "core/base/code_width.h"
#include "core/report/report_records.h"
#include "host/x32dbg/findings_view.h"
#include "host/x32dbg/host_log.h"
#include "host/x32dbg/x32dbg_abi.h"
#include "host/x32dbg/x32dbg_debugger.h"
#include "log/log_file.h"
#include "plugin_x32dbg/commands.h"
#include "plugin_x32dbg/x32dbg_texts.h"
#include "scan/runs/scan_workers.h"
#include "ui/scan_dialog.h"
#include "ui/texts.h"

namespace {

constexpr int kPluginVersion = 1;
constexpr int kEntryOpen = 0;
constexpr int kEntryAbout = 1;

// Written once (attach, initialisation, set-up) before anything reads them.
HINSTANCE g_instance;
HWND g_mainWindow;
int g_pluginHandle;
X32dbgDebugger g_debugger; // what the scans and the dialog ask of the host

// Every line of the scan log goes to the debugger's log too.
void MirrorLine(const char* message) {
  PutHostLogLine(message);
  CountCommandLine(message);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}

extern "C" bool pluginit(x32dbg_abi::InitRecord* init) {
  g_pluginHandle = init->pluginHandle;
  init->sdkVersion = x32dbg_abi::kSdkVersion;
  init->pluginVersion = kPluginVersion;
  std::memcpy(init->pluginName, texts::kShortName, sizeof texts::kShortName);
  // The debugger's debuggees are as wide as the debugger, and so is the plug-in it loads.
  UseTargetWidth(x32dbg_abi::kBits64 ? CodeWidth::Bits64 : CodeWidth::Bits32);
  UseDebugger(&g_debugger);
  InitFindingsView();
  PutHostLogLine(texts::kHostLogFirst);
  PutHostLogLine(texts::kHostLogSecond);
  g_log.MirrorLinesTo(MirrorLine);
  g_log.Open(texts::kLogRevision, texts::kLogName);
  const uint32_t pid = static_cast<uint32_t>(GetCurrentProcessId());
  char record[kJsonRecordCapacity];
  g_log.Record(record,
               FormatStartRecord(record, sizeof record, LocalTime(), pid, static_cast<uint32_t>(texts::kLogRevision)));
  return true;
}

extern "C" void plugsetup(x32dbg_abi::SetupRecord* setup) {
  g_mainWindow = static_cast<HWND>(setup->mainWindow);
  _plugin_menuaddentry(setup->menu, kEntryOpen, x32dbg_texts::kMenuOpen);
  _plugin_menuaddentry(setup->menu, kEntryAbout, x32dbg_texts::kMenuAbout);
  _plugin_menuaddentry(setup->menuDisasm, kEntryOpen, x32dbg_texts::kMenuOpen);
  RegisterCommands(g_pluginHandle, g_mainWindow);
}

extern "C" void CBMENUENTRY(int, x32dbg_abi::MenuEntryRecord* info) {
  if (info->entry == kEntryOpen) {
    if (!DbgIsDebugging()) {
      MessageBoxA(g_mainWindow, texts::kNoProcessText, texts::kNoProcessCaption, MB_OK);
      return;
    }
    StartFindingsView();
    RunScanDialog(g_instance, g_mainWindow);
  } else if (info->entry == kEntryAbout) {
    MessageBoxA(g_mainWindow, texts::kVersionText, texts::kVersionCaption, MB_OK);
  }
}

extern "C" bool plugstop(void) {
  // Workers and commands write to the log and run in this library: all must be done before either goes.
  StopScanWorkers();
  UnregisterCommands(g_pluginHandle);
  PutHostLogLine(texts::kHostLogClose);
  const uint32_t pid = static_cast<uint32_t>(GetCurrentProcessId());
  char record[kJsonRecordCapacity];
  g_log.Record(record, FormatEndRecord(record, sizeof record, LocalTime(), pid));
  g_log.Close();
  return true;
}
