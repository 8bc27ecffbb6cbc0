// The five functions the host calls, and the library entry point. All run on the host's
// user-interface thread.
#include <windows.h>

#include <cstring>

#include "core/report/report_records.h"
#include "host/ollydbg/host_abi.h"
#include "host/ollydbg/host_calls.h"
#include "host/ollydbg/ollydbg_debugger.h"
#include "log/log_file.h"
#include "scan/runs/scan_workers.h"
#include "ui/scan_dialog.h"
#include "ui/texts.h"

namespace {

// Written once (attach, initialisation) before anything reads them.
HINSTANCE g_instance;
HWND g_mainWindow;
OllyDbgDebugger g_debugger; // what the scans and the dialog ask of the host

constexpr int kOriginMainMenu = 0;
constexpr int kOriginThreads = 13;
constexpr int kOriginDisasm = 31;

constexpr int kActionOpen = 0;
constexpr int kActionAbout = 1;

void CopyText(char* destination, const char* text) { std::memcpy(destination, text, std::strlen(text) + 1); }

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_instance = instance;
  return TRUE;
}

extern "C" int ODBG_Plugindata(char shortName[host_abi::kShortNameSize]) {
  CopyText(shortName, texts::kShortName);
  return host_abi::kPluginVersion;
}

extern "C" int ODBG_Plugininit(int hostVersion, HWND mainWindow, unsigned long*) {
  if (hostVersion < host_abi::kPluginVersion) return -1;
  g_mainWindow = mainWindow;
  StartHostCalls();
  UseDebugger(&g_debugger);
  CallAddToList(0, 0, texts::kHostLogFirst);
  CallAddToList(0, -1, texts::kHostLogSecond);
  g_log.Open(texts::kLogRevision, texts::kLogName);
  const uint32_t pid = static_cast<uint32_t>(GetCurrentProcessId());
  char record[kJsonRecordCapacity];
  g_log.Record(record,
               FormatStartRecord(record, sizeof record, LocalTime(), pid, static_cast<uint32_t>(texts::kLogRevision)));
  return 0;
}

extern "C" int ODBG_Pluginmenu(int origin, char data[host_abi::kMenuSize], void*) {
  switch (origin) {
  case kOriginMainMenu: CopyText(data, texts::kMainMenu); return 1;
  case kOriginThreads:
  case kOriginDisasm:
    if (CallGetStatus() == 0) return 0;
    CopyText(data, texts::kPopupMenu);
    return 1;
  default: return 0;
  }
}

extern "C" void ODBG_Pluginaction(int origin, int action, void*) {
  // The threads window offers the same entry as the disassembler pane, so it opens the same dialog.
  if (origin != kOriginMainMenu && origin != kOriginThreads && origin != kOriginDisasm) return;
  if (action == kActionOpen) {
    if (CallGetStatus() == 0) {
      MessageBoxA(g_mainWindow, texts::kNoProcessText, texts::kNoProcessCaption, MB_OK);
      return;
    }
    RunScanDialog(g_instance, g_mainWindow);
  } else if (action == kActionAbout) {
    MessageBoxA(g_mainWindow, texts::kVersionText, texts::kVersionCaption, MB_OK);
  }
}

extern "C" int ODBG_Pluginclose(void) {
  // Workers write to the log and run in this library: both must be done before either goes.
  StopScanWorkers();
  StopHostCalls();
  CallAddToList(0, -1, texts::kHostLogClose);
  const uint32_t pid = static_cast<uint32_t>(GetCurrentProcessId());
  char record[kJsonRecordCapacity];
  g_log.Record(record, FormatEndRecord(record, sizeof record, LocalTime(), pid));
  g_log.Close();
  return 0;
}
