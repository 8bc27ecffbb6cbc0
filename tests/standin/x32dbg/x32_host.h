// The stand-in for x32dbg: owns a main window, starts the real debuggee, provides x32dbg.dll and
// x32bridge.dll (which must lie beside the program: they forward to this host), loads
// plugins\Driftwarden.dp32 beside the program as x32dbg does (pluginit, plugsetup; plugstop at the end),
// clicks its menu entries, runs its commands on a command thread of their own, and records the
// log's lines, the reference views, the boxes and every memory write.
// One X32Host at a time per process; create it, and call everything but the readers, on the thread
// that is to be the user-interface thread. Failures of the equipment throw std::runtime_error.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/x32dbg/x32dbg_abi.h"
#include "tests/standin/disassembler/disassembler.h"
#include "tests/standin/services/standin_host.h"

namespace standin {

class BoxKeeper;
class DebuggeeProcess;
class ReferenceWindow;

// A reference view as the plug-in filled it: its title, columns and rows of cells.
struct ReferenceView {
  std::string title;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  int reloads = 0; // GuiReferenceReloadData calls
};

struct MenuEntry {
  int menu; // the plug-in's menu (kPluginMenu) or one of a view's pop-up (kDisasmMenu)
  int entry;
  std::string title;
};

// What a command did: its callback's answer, and the thread it ran on.
struct CommandRun {
  bool succeeded;
  DWORD threadId;
};

class X32Host {
public:
  static constexpr int kPluginMenu = 1;
  static constexpr int kDisasmMenu = 2;

  X32Host();
  ~X32Host();
  X32Host(const X32Host&) = delete;
  X32Host& operator=(const X32Host&) = delete;

  HWND MainWindow() const { return mainWindow_; }
  DWORD UiThreadId() const { return uiThreadId_; }

  // The debuggee, started now (replacing the one before) and killed when the host ends; paused
  // unless SetRunning says otherwise.
  void StartDebuggee(const std::string& commandLine);
  const DebuggeeReport& Debuggee() const;
  void StopDebugging();
  void SetRunning(bool running);

  // Loads plugins\Driftwarden.dp32 beside the program and calls pluginit, then plugsetup; pluginit's answer.
  bool LoadPlugin();
  std::string PluginName() const { return pluginName_; }
  std::vector<MenuEntry> Menu() const;
  // CBMENUENTRY with the entry, on this thread; returns once the plug-in has.
  void ClickMenu(int entry);
  // The command line as a user types it ("driftwarden.search zlib1"): its name, then its
  // arguments split at commas; runs the registered command on a thread of its own while this one
  // carries out messages. Throws when no such command is registered.
  CommandRun RunCommand(const std::string& line);
  std::vector<std::string> Commands() const; // registered, in order
  // plugstop, then the library is let go.
  void ClosePlugin();

  // What DbgDisasmAt and DbgMemRead give the plug-in.
  Disassembly Disassemble(uint64_t address) const;
  bool Read(void* out, uint64_t address, uint32_t size) const;

  std::vector<std::string> LogLines() const; // _plugin_logputs's text, line by line, as UTF-8
  std::vector<ReferenceView> ReferenceViews() const;
  std::map<std::string, uint64_t> Values() const; // what DbgValToString set, by name
  std::vector<WriteCall> Writes() const;          // every DbgMemWrite, in order (mode 0)
  std::vector<BoxRecord> Boxes() const;
  void AnswerBoxesWith(BoxAnswer answer);
  std::vector<std::string> Failures() const;

private:
  struct Services;
  friend struct Services;

  static X32Host* live_;

  HWND mainWindow_ = nullptr;
  DWORD uiThreadId_;
  HMODULE dlls_[2] = {};
  HMODULE plugin_ = nullptr;
  std::string pluginName_;
  std::unique_ptr<BoxKeeper> boxes_;
  std::unique_ptr<ReferenceWindow> referenceWindow_; // draws the last reference view

  mutable std::mutex lock_; // services run on the command thread and the plug-in's workers
  std::unique_ptr<DebuggeeProcess> debuggee_;
  bool running_ = false;
  std::vector<MenuEntry> menu_;
  std::vector<std::pair<std::string, x32dbg_abi::CommandCallback>> commands_;
  std::string logText_;
  std::vector<ReferenceView> views_;
  std::map<std::string, uint64_t> values_;
  std::vector<WriteCall> writes_;
};

} // namespace standin
