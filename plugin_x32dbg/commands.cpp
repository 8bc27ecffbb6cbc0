#include "plugin_x32dbg/commands.h"

#include <mbstring.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/base/scan_mode.h"
#include "host/debugger.h"
#include "host/path_size.h"
#include "host/x32dbg/findings_view.h"
#include "host/x32dbg/host_log.h"
#include "host/x32dbg/x32dbg_abi.h"
#include "plugin_x32dbg/command_screen.h"
#include "plugin_x32dbg/x32dbg_texts.h"
#include "scan/debuggee/module_list.h"
#include "scan/runs/restore_run.h"
#include "scan/runs/scan_run.h"
#include "scan/stop_request.h"

namespace {

// What $result counts after a command.
enum class Result { Findings, XorLines, RestoredLines };

struct Command {
  const char* name;
  const char* usage;
  const char* counted; // what $result counts
  ScanMode mode;
  bool restore;
  bool moduleRequired;
  Result result;
};

const Command kSearch = {x32dbg_texts::kSearchCommand, x32dbg_texts::kSearchUsage, x32dbg_texts::kSearchCounts,
                         ScanMode::Hook, false, false, Result::Findings};
const Command kXor = {x32dbg_texts::kXorCommand, x32dbg_texts::kXorUsage, x32dbg_texts::kXorCounts,
                      ScanMode::Xor, false, true, Result::XorLines};
const Command kRestore = {x32dbg_texts::kRestoreCommand, x32dbg_texts::kRestoreUsage, x32dbg_texts::kRestoreCounts,
                          ScanMode::Hook, true, false, Result::RestoredLines};

HWND g_mainWindow;
std::atomic<int> g_running{0};
std::atomic<int> g_xorLines{0};
std::atomic<int> g_restoredLines{0};

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void ScanEvery(const ScanRequest& request, CommandScreen& screen) {
  ModuleList modules;
  modules.Take(request.pid);
  ScanEveryModule(request, modules, screen);
}

int ResultOf(const Command& command) {
  switch (command.result) {
  case Result::XorLines: return g_xorLines.load();
  case Result::RestoredLines: return g_restoredLines.load();
  default: return FindingRows();
  }
}

// argv[0] is the command's own name; a module, when given, is argv[1].
bool Run(const Command& command, int argc, char** argv) {
  if (argc > 2 || (command.moduleRequired && argc < 2)) {
    PutHostLogLine(command.usage);
    return false;
  }
  char text[kPathSize] = {};
  if (argc == 2 && std::strlen(argv[1]) >= sizeof text) {
    char line[128];
    std::snprintf(line, sizeof line, "%s: the module's name is longer than a path", command.name);
    PutHostLogLine(line);
    return false;
  }
  if (argc == 2) std::memcpy(text, argv[1], std::strlen(argv[1]) + 1);
  _mbslwr(reinterpret_cast<unsigned char*>(text));
  const uint32_t pid = HostDebugger().ProcessId();
  if (pid == 0) {
    char line[128];
    std::snprintf(line, sizeof line, "%s: no process", command.name);
    PutHostLogLine(line);
    return false;
  }
  CommandScreen screen(g_mainWindow);
  if (command.restore && !DebuggeePausedFor(screen)) return false;
  StartFindingsView();
  g_xorLines = 0;
  g_restoredLines = 0;
  const ScanRequest request{pid, command.mode, command.restore};
  if (argc < 2) {
    ScanEvery(request, screen);
  } else if (!ScanNamedModule(request, text, screen)) {
    char line[kPathSize + 128];
    std::snprintf(line, sizeof line, "%s: no module's path holds \"%s\"", command.name, text);
    PutHostLogLine(line);
    return false;
  }
  const int result = ResultOf(command);
  DbgValToString(x32dbg_texts::kResultName, static_cast<x32dbg_abi::duint>(result));
  char done[128];
  std::snprintf(done, sizeof done, "%s: %d %s ($result)", command.name, result, command.counted);
  PutHostLogLine(done);
  return true;
}

// Counts the command as running while it scans, so the plug-in is not closed under it.
template <const Command& command>
bool RunCounted(int argc, char** argv) {
  ++g_running;
  const bool ran = !ScanStopRequested() && Run(command, argc, argv);
  --g_running;
  return ran;
}

const Command* const kCommands[] = {&kSearch, &kXor, &kRestore};
const x32dbg_abi::CommandCallback kCallbacks[] = {RunCounted<kSearch>, RunCounted<kXor>, RunCounted<kRestore>};

} // namespace

void RegisterCommands(int pluginHandle, HWND mainWindow) {
  g_mainWindow = mainWindow;
  for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i)
    _plugin_registercommand(pluginHandle, kCommands[i]->name, kCallbacks[i], true);
}

void UnregisterCommands(int pluginHandle) {
  for (const Command* command : kCommands) _plugin_unregistercommand(pluginHandle, command->name);
  while (g_running.load() > 0) Sleep(20);
}

void CountCommandLine(const char* message) {
  if (StartsWith(message, "Xor - [")) ++g_xorLines;
  if (StartsWith(message, "Restored - [")) ++g_restoredLines;
}
