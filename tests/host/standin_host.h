// The stand-in for the debugger: owns a main window, loads a plug-in and drives it through the
// host's call sequence, serves the six host services, and records what a user would see.
// One Host at a time per process (the exported services reach it through a global); create it,
// and call everything but the readers, on the thread that is to be the user-interface thread.
// Failures of the equipment itself (a plug-in that cannot be loaded, a debuggee that does not
// start) throw std::runtime_error with a readable message.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/host_abi.h"

namespace standin {

struct HostLogLine {
  uint32_t address;
  int highlight;
  std::string text;
};

// One MessageBoxA call of the plug-in, as it was made, and the button the host pressed.
struct BoxRecord {
  std::string text;
  std::string caption;
  HWND owner;
  UINT style;
  DWORD threadId;
  int answer; // what MessageBoxA returned
};

// Runs on a helper thread while the box is open (the box's thread keeps pumping messages, so the
// box and its owner can be inspected); returns the id of the button to press. Must not throw.
using BoxAnswer = std::function<int(HWND box, const BoxRecord& shown)>;

// The debuggee's process, and what it printed after loading (and perhaps patching) its
// third-party module.
struct DebuggeeReport {
  uint32_t processId = 0;
  struct Patch {
    uint32_t address;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
  };
  uint32_t moduleBase = 0;
  std::string modulePath;
  std::vector<Patch> patches;
};

class DebuggeeProcess;
class BoxKeeper;
class PluginModule;

class Host {
public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HWND MainWindow() const { return mainWindow_; }
  DWORD UiThreadId() const { return uiThreadId_; }

  // The debuggee: a command line (program and flags); killed when the Host ends.
  void StartDebuggee(const std::string& commandLine);
  const DebuggeeReport& Debuggee() const;
  void KillDebuggee();

  // The host's call sequence. LoadPlugin also routes the plug-in's MessageBoxA through the host.
  void LoadPlugin(const std::string& path);
  // _ODBG_Plugindata, then _ODBG_Plugininit(hostVersion, main window, features); init's result.
  int InitPlugin(int hostVersion);
  const std::string& PluginShortName() const { return shortName_; }
  int PluginInterfaceVersion() const { return pluginInterfaceVersion_; }
  int Menu(int origin, char (&data)[host_abi::kMenuSize]);
  void Action(int origin, int action);
  int ClosePlugin();
  void UnloadPlugin();

  // What a user would have seen, in order.
  std::vector<HostLogLine> HostLog() const;
  std::vector<BoxRecord> Boxes() const;
  // Every box is answered with IDOK unless a test chooses otherwise.
  void AnswerBoxesWith(BoxAnswer answer);
  // Things that went wrong in the equipment without stopping it (a box that never appeared).
  std::vector<std::string> Failures() const;

private:
  friend int ::HostAddToList(uint32_t, int, const char*, ...);
  friend int ::HostGetStatus(void);
  friend uint32_t ::HostGetValue(int);
  friend void* ::HostFindModule(uint32_t);
  friend uint32_t ::HostReadMemory(void*, uint32_t, uint32_t, int);
  friend uint32_t ::HostDisasm(const uint8_t*, uint32_t, uint32_t, const uint8_t*, void*, int,
                               uint32_t);

  static Host* live_; // the Host the exported services serve

  PluginModule& Plugin();

  DWORD uiThreadId_;
  HWND mainWindow_ = nullptr;
  std::unique_ptr<BoxKeeper> boxes_;
  std::unique_ptr<PluginModule> plugin_;
  std::unique_ptr<DebuggeeProcess> debuggee_;
  std::string shortName_;
  int pluginInterfaceVersion_ = 0;

  mutable std::mutex lock_; // services may run on the plug-in's worker threads
  std::vector<HostLogLine> hostLog_;
};

} // namespace standin
