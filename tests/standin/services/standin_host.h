// The stand-in for the debugger: owns a main window, loads a plug-in and drives it through the
// host's call sequence, serves the host services, and records what a user would see.
// One Host at a time per process (the exported services reach it through a global); create it,
// and call everything but the readers, on the thread that is to be the user-interface thread.
// Failures of the equipment itself (a plug-in that cannot be loaded, a debuggee that does not
// start) throw std::runtime_error with a readable message.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/ollydbg/host_abi.h"

namespace standin {

struct HostLogLine {
  uint64_t address; // the debuggee's width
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
  // QueryPerformanceCounter when the plug-in called MessageBoxA, when the host first saw the box
  // on the screen (0: never) and when MessageBoxA returned.
  LONGLONG calledAt = 0;
  LONGLONG appearedAt = 0;
  LONGLONG returnedAt = 0;
};

// Runs on a helper thread while the box is open (the box's thread keeps pumping messages, so the
// box and its owner can be inspected); returns the id of the button to press. Must not throw.
using BoxAnswer = std::function<int(HWND box, const BoxRecord& shown)>;

// The debuggee's process, and what it printed after loading (and perhaps patching) its
// third-party module; each list in the order the debuggee reported (tests/debuggee/debuggee.cpp).
// Addresses are as wide as the debuggee's, which is the tree's.
struct DebuggeeReport {
  struct Patch {
    uintptr_t address;
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
  };
  // Where the code patched at a function's start leads.
  struct Hook {
    uintptr_t address;
    uintptr_t destination;
  };
  // Memory the debuggee allocated for itself (private, PAGE_EXECUTE_READWRITE).
  struct Allocation {
    uintptr_t address;
    uint32_t size;
  };
  // The variable that a JMP [abs32] hook reads.
  struct Pointer {
    uintptr_t address;
    uintptr_t value;
  };
  // A slot of the debuggee's own import address table, and the import it held ("DLL!NAME").
  struct ImportSlot {
    uintptr_t slot;
    uintptr_t before;
    uintptr_t after;
    std::string import;
  };
  // An entry of the module's export address table: RVAs, and where the new one leads.
  struct ExportEntry {
    uintptr_t entry;
    uint32_t before;
    uint32_t after;
    uintptr_t destination;
  };
  struct LoadedModule {
    uintptr_t base;
    std::string path;
  };
  // Import address table slots of a module, all pointed at one value.
  struct RedirectedSlots {
    uintptr_t moduleBase;
    uint32_t count;
    uintptr_t value;
  };
  // A module's entry in the debuggee's loader list as the debuggee left it, and where the module
  // really is.
  struct ListedEntry {
    uintptr_t image;
    uintptr_t base;
    uint32_t size;
    std::string path;
  };
  // A loaded module's file that other bytes replaced on disk ("other", "rebuilt", "relinked", "headers").
  struct SwappedFile {
    std::string kind;
    std::string path;
  };
  // Code the debuggee put where no listed module accounts for it ("handmap", "erased",
  // "unlinked", "thread"): the executable memory that holds it, the image, its entry point and
  // section count (0 for a thread), where a jump into it leads, and the DLL's file.
  struct Implant {
    std::string kind;
    uintptr_t base;
    uint32_t size;
    uintptr_t image;
    uintptr_t entry;
    uint32_t sections;
    uintptr_t target;
    std::string path;
  };
  uint32_t processId = 0;
  uintptr_t moduleBase = 0;
  std::string modulePath;
  std::vector<Patch> patches;
  std::vector<Hook> hooks;
  std::vector<Allocation> allocations;
  std::vector<Pointer> pointers;
  std::vector<uintptr_t> noAccessPages; // the host's memory services refuse them, as on Windows
  std::vector<ImportSlot> importSlots;
  std::vector<ExportEntry> exportEntries;
  std::vector<LoadedModule> otherModules; // twosect.dll and the others it loaded
  std::vector<LoadedModule> startModules; // what the process held before it loaded any of these
  std::vector<RedirectedSlots> redirectedSlots;
  std::vector<ListedEntry> listedEntries;
  std::vector<SwappedFile> swappedFiles;
  std::vector<std::string> loadLoops; // the DLLs a thread loads and unloads
  std::vector<Implant> implants;
};

// A debuggee that exists only as a description, for edge cases no real process gives. The
// plug-in's tool-help module snapshots of its process id list its modules, in this order.
struct ScriptedModule {
  std::string path;
  uint32_t base;               // page-aligned
  std::vector<uint8_t> memory; // the image from its base; padded with 0 to whole pages
  // False: listed by the snapshots, yet HostFindModule does not know it.
  bool knownToHost = true;
  // HostFindModule's record of it holds the path unterminated, ending where an unreadable page
  // begins, so a reader that trusts the terminator faults.
  bool pathRunsIntoUnreadablePage = false;
  // The image's size as the snapshots, the host's record and the kernel's memory map give it;
  // 0: the memory's. Bytes of the image beyond the memory cannot be read.
  uint32_t imageSize = 0;
};

struct ScriptedProcess {
  uint32_t processId;
  std::vector<ScriptedModule> modules;
  std::vector<uint32_t> unreadablePages; // page addresses that HostReadMemory cannot read
};

// Texts that HostDisasm puts in the record at a chosen address; the length it returns is the
// number of hex digits in the dump, halved.
struct ScriptedInstruction {
  std::string dump;
  std::string result;
  std::string comment;
};

enum class Service { AddToList, GetStatus, GetValue, FindModule, ReadMemory, Disasm, WriteMemory };

struct ServiceCall {
  Service service;
  DWORD threadId;
  int disasmMode; // HostDisasm's mode; -1 for the other services
};

// One HostWriteMemory call: what the plug-in handed over, and what the host made of it.
struct WriteCall {
  uintptr_t address; // the debuggee's width
  uint32_t size;
  int mode;
  std::vector<uint8_t> bytes; // the caller's bytes (none if it passed no buffer)
  uint32_t written;           // what the service returned
};

// An error exception raised anywhere in the host process.
struct Fault {
  DWORD code;
  uint32_t address; // where it was raised
  DWORD threadId;
};

class BoxKeeper;
class FaultWatch;
struct ModuleInfo;
class ModuleSnapshots;
class PluginModule;
class Target;

class Host {
public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HWND MainWindow() const { return mainWindow_; }
  DWORD UiThreadId() const { return uiThreadId_; }

  // The debuggee: a command line (program and flags) started now and killed when the Host ends,
  // or a scripted description. Either replaces the one before, its breakpoints and its status.
  void StartDebuggee(const std::string& commandLine);
  void UseScriptedProcess(ScriptedProcess process);
  const DebuggeeReport& Debuggee() const; // the started one's
  void StopDebugging();
  // Writes 0xCC at the address; HostReadMemory in mode 3 gives back the byte it replaced.
  // HostWriteMemory over it in kWriteRestore mode keeps the 0xCC and saves the new byte; in other
  // modes it writes over the 0xCC and the saved byte stays as it was.
  void SetBreakpoint(uint32_t address);
  // What HostGetStatus returns until the debuggee changes (kStatusStopped while there is one,
  // kStatusNone without, unless set).
  void SetStatus(int status);
  // While set, HostFindModule has no record of a module that the started debuggee loaded after
  // its start (zlib1.dll, twosect.dll), nor does HostDisasm name destinations in it, as the
  // debugger knew none until its modules window was opened. Off unless set.
  void SetLateModulesUnlisted(bool unlisted);

  // Memory services that do less than asked, from now on. A read whose range holds the address
  // delivers only the bytes before it (and returns their count); a write whose range holds a
  // refused address writes nothing and returns 0; one whose range holds a cut address writes only
  // the bytes before it.
  void CutReadsAt(uint32_t address);
  // The same for the first read whose range holds the address only: a module that went and came back.
  void CutReadOnceAt(uint32_t address);
  // The first read whose range holds the address delivers zeros for the page that holds it, every
  // byte of them: what Wine gives of a module's view being filled as the module is loaded again.
  void ZeroReadOnceAt(uint32_t address);
  void RefuseWritesAt(uint32_t address);
  // Runs action once, on the calling thread, just before the host serves the first call of the
  // service (ReadMemory, FindModule or Disasm) whose range holds the address: the debuggee can
  // change at a chosen point of a scan.
  void BeforeServiceAt(Service service, uint32_t address, std::function<void()> action);
  void CutWritesAt(uint32_t address);
  std::vector<WriteCall> Writes() const; // every HostWriteMemory call, in order

  // The host's call sequence. LoadPlugin also routes the plug-in's MessageBoxA through the host.
  void LoadPlugin(const std::string& path);
  // _ODBG_Plugindata, then _ODBG_Plugininit(hostVersion, main window, features); init's result.
  int InitPlugin(int hostVersion);
  const std::string& PluginShortName() const { return shortName_; }
  int PluginInterfaceVersion() const { return pluginInterfaceVersion_; }
  int Menu(int origin, char (&data)[host_abi::kMenuSize]);
  void Action(int origin, int action);
  int ClosePlugin();
  // How long a plug-in call may take before the host gives up on it and ends (60 s unless set).
  void SetCallTimeout(DWORD milliseconds) { callTimeoutMs_ = milliseconds; }
  void UnloadPlugin();

  // What a user would have seen, in order.
  std::vector<HostLogLine> HostLog() const;
  std::vector<BoxRecord> Boxes() const;
  // Every box is answered Yes when it asks a question, OK otherwise, unless a test chooses.
  void AnswerBoxesWith(BoxAnswer answer);

  void ScriptDisasm(uint32_t address, ScriptedInstruction instruction);
  // The nth call of the service from now on (1: the next one) raises an access violation inside
  // the service.
  void FaultOnCall(Service service, int nth);
  std::vector<ServiceCall> ServiceCalls() const;
  std::vector<Fault> Faults() const;
  // Things that went wrong in the equipment without stopping it (a box that never appeared).
  std::vector<std::string> Failures() const;

private:
  friend int ::HostAddToList(uint32_t, int, const char*, ...);
  friend int ::HostGetStatus(void);
  friend uint32_t ::HostGetValue(int);
  friend void* ::HostFindModule(uint32_t);
  friend uint32_t ::HostReadMemory(void*, uint32_t, uint32_t, int);
  friend uint32_t ::HostWriteMemory(const void*, uint32_t, uint32_t, int);
  friend uint32_t ::HostDisasm(const uint8_t*, uint32_t, uint32_t, const uint8_t*, void*, int, uint32_t);

  using ModuleRecord = std::array<char, host_abi::kModulePathOffset + host_abi::kModulePathSize>;
  struct FaultPlan {
    Service service;
    int callsLeft;
  };

  struct PlannedAction {
    Service service;
    uint32_t address;
    std::function<void()> action;
  };

  // The live Host for a service call about [address, address + size), after recording the call;
  // raises the planned fault, runs the planned action.
  static Host* Serve(Service service, uint32_t address = 0, uint32_t size = 0, int disasmMode = -1);
  PluginModule& Plugin();
  // HostWriteMemory's work, under the lock: returns the bytes written.
  uint32_t Write(const uint8_t* bytes, uint32_t address, uint32_t size, int mode);
  // The module that HostFindModule gives a record of for the address, its path lower case as the
  // debugger keeps it. Under the lock.
  bool ListedModule(uint32_t address, ModuleInfo* found);
  void UseTarget(std::unique_ptr<Target> target);

  static Host* live_;

  DWORD uiThreadId_;
  HWND mainWindow_ = nullptr;
  std::unique_ptr<BoxKeeper> boxes_;
  std::unique_ptr<FaultWatch> faults_;
  std::unique_ptr<ModuleSnapshots> snapshots_;
  std::unique_ptr<PluginModule> plugin_;
  std::string shortName_;
  int pluginInterfaceVersion_ = 0;
  DWORD callTimeoutMs_ = 60000;

  // Services may run on the plug-in's worker threads; no fault is raised while this is held.
  mutable std::mutex lock_;
  std::unique_ptr<Target> target_;
  std::map<uint32_t, uint8_t> breakpoints_; // address, the byte it replaced
  std::optional<int> status_;
  bool lateModulesUnlisted_ = false;
  std::set<uint32_t> readCuts_;
  std::set<uint32_t> readCutsOnce_;
  std::set<uint32_t> readZerosOnce_;
  std::set<uint32_t> refusedWrites_;
  std::set<uint32_t> writeCuts_;
  std::vector<WriteCall> writes_;
  std::map<uint32_t, ScriptedInstruction> scriptedInstructions_;
  std::map<uint32_t, std::unique_ptr<ModuleRecord>> moduleRecords_; // by base; handed out, kept
  std::map<uint32_t, void*> pageEndRecords_;                        // by base; two pages each, released with the Host
  std::vector<HostLogLine> hostLog_;
  std::vector<ServiceCall> serviceCalls_;
  std::optional<FaultPlan> faultPlan_;
  std::optional<PlannedAction> beforeService_;
};

} // namespace standin
