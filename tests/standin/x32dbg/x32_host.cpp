/*
 * Plays the debugger for a plug-in loaded into this process. The constructor hands two DLLs a
 * table of service functions, and through it the plug-in's calls end in the one live X32Host. What
 * the plug-in registers, logs, writes and shows is recorded under lock_, and the accessors return
 * copies of it. Commands run on a thread of their own while the calling thread carries out window
 * messages; menu clicks run on the caller's thread. LoadPlugin comes before RunCommand and
 * ClickMenu, and ClosePlugin before the DLLs and the live host go.
 */
#include "tests/standin/x32dbg/x32_host.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/standin/disassembler/disassembler.h"
#include "tests/standin/process/debuggee_process.h"
#include "tests/standin/x32dbg/debugger_files.h"
#include "tests/standin/services/message_boxes.h"
#include "tests/standin/services/plugin_module.h"
#include "tests/standin/x32dbg/reference_window.h"
#include "tests/standin/x32dbg/x32_services.h"

namespace standin {
namespace {

using x32dbg_abi::duint;

constexpr uint32_t kPageSize = 0x1000;
constexpr int kPluginHandle = 1;
constexpr DWORD kCommandTimeoutMs = 120000;
const char kWindowClass[] = "X32dbgStandInMain";
constexpr UINT kDrawReferenceView = WM_APP + 1; // posted on each GuiReferenceReloadData

using InitFn = bool (*)(x32dbg_abi::InitRecord*);
using SetupFn = void (*)(x32dbg_abi::SetupRecord*);
using StopFn = bool (*)();
using MenuFn = void (*)(int, x32dbg_abi::MenuEntryRecord*);

// Gives null when the module has no export of that name. Callers use this to tell required
// exports, which throw, from optional ones, which are skipped.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The folder comes without its last backslash, so callers add one before the file name.
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\'));
}

// Calls part(address, offset, size) for each piece of [address, address + size) within one page
// while it succeeds: the bytes it did.
template <typename Part>
duint ByPages(duint address, duint size, Part part) {
  // Going page by page lets a range that runs into an unreadable page still yield the bytes before
  // it. For address 0x401FF0 and size 0x20, the first piece is 0x1000 - 0xFF0 = 0x10 bytes at
  // offset 0, the second 0x10 bytes at 0x402000, offset 0x10.
  duint done = 0;
  while (done < size) {
    const duint at = address + done;
    const uint32_t want = static_cast<uint32_t>(std::min<duint>(size - done, kPageSize - at % kPageSize));
    if (!part(at, done, want)) break;
    done += want;
  }
  return done;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Passes one command to its thread and the result back. The argv pointers lead into strings that
// RunCommand holds, and succeeded is read only after the thread has ended.
struct CommandCall {
  x32dbg_abi::CommandCallback callback;
  std::vector<char*> argv;
  bool succeeded;
};

// The debugger's command thread, for one command.
DWORD WINAPI RunCommandThread(void* context) {
  auto* call = static_cast<CommandCall*>(context);
  call->succeeded = call->callback(static_cast<int>(call->argv.size()), call->argv.data());
  return 0;
}

} // namespace

// The services are plain functions with no context argument, so they find their host here. It is
// set in the constructor and cleared last in the destructor.
X32Host* X32Host::live_ = nullptr;

// The services the two DLLs forward to, on the live host.
struct X32Host::Services {
  static X32Host& Host() { return *live_; }

  // A name registered twice is kept twice: RunCommand then takes the later one, while
  // UnregisterCommand removes the earlier.
  static bool RegisterCommand(int, const char* name, x32dbg_abi::CommandCallback callback, bool) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    Host().commands_.emplace_back(name, callback);
    return true;
  }
  static bool UnregisterCommand(int, const char* name) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    auto& commands = Host().commands_;
    for (auto it = commands.begin(); it != commands.end(); ++it) {
      if (it->first != name) continue;
      commands.erase(it);
      return true;
    }
    return false;
  }
  // The text is added as it comes, with no line break, so several calls can build one line.
  // LogLines does the splitting.
  static void LogPuts(const char* text) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    Host().logText_ += text;
  }
  static bool MenuAddEntry(int menu, int entry, const char* title) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    Host().menu_.push_back({menu, entry, title});
    return true;
  }
  // True only when the whole range was read. When a later page fails, the bytes of the pages
  // before it are already in out.
  static bool MemRead(duint address, void* out, duint size) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    if (!Host().debuggee_) return false;
    auto* into = static_cast<uint8_t*>(out);
    return ByPages(address, size, [&](duint at, duint offset, uint32_t want) {
             return Host().debuggee_->ReadPage(at, into + offset, want);
           }) == size;
  }
  static bool MemWrite(duint address, const void* bytes, duint size) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    const auto* from = static_cast<const uint8_t*>(bytes);
    duint written = 0;
    if (Host().debuggee_) {
      written = ByPages(address, size, [&](duint at, duint offset, uint32_t want) {
        return Host().debuggee_->WritePage(at, from + offset, want);
      });
    }
    // Every attempt is recorded, also one that fails part way or has no debuggee; the last field
    // tells how many bytes went in.
    Host().writes_.push_back({address, static_cast<uint32_t>(size), 0, std::vector<uint8_t>(from, from + size),
                              static_cast<uint32_t>(written)});
    return written == size;
  }
  static bool IsDebugging() {
    std::lock_guard<std::mutex> hold(Host().lock_);
    return Host().debuggee_ != nullptr;
  }
  static bool IsRunning() {
    std::lock_guard<std::mutex> hold(Host().lock_);
    return Host().debuggee_ != nullptr && Host().running_;
  }
  static void* ProcessHandle() {
    std::lock_guard<std::mutex> hold(Host().lock_);
    return Host().debuggee_ ? reinterpret_cast<void*>(Host().debuggee_->ProcessHandle()) : nullptr;
  }
  static uint32_t ProcessId() {
    std::lock_guard<std::mutex> hold(Host().lock_);
    return Host().debuggee_ ? Host().debuggee_->ProcessId() : 0;
  }
  // The expressions the plug-in asks: mod.base(ADDRESS) and mod.size(ADDRESS); 0 for any other.
  static duint ValFromString(const char* expression) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    char function[16] = {};
    unsigned long long address = 0;
    char end = 0;
    // All three conversions must succeed, the third being the closing bracket:
    // "mod.base(0x401000)" gives "mod.base", 0x401000 and ')'. The width 15 leaves room for the
    // terminator in function.
    if (std::sscanf(expression, "%15[a-z.](0x%llx%c", function, &address, &end) != 3 || end != ')') return 0;
    ModuleInfo module;
    if (!Host().debuggee_ || !Host().debuggee_->FindModule(address, &module)) return 0;
    if (std::strcmp(function, "mod.base") == 0) return module.base;
    if (std::strcmp(function, "mod.size") == 0) return module.size;
    return 0;
  }
  static bool ValToString(const char* name, duint value) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    Host().values_[name] = value;
    return true;
  }
  // Takes no lock here: Disassemble takes lock_ itself, and a std::mutex must not be locked twice
  // by one thread. The text goes at the start of the record, cut to its field, and the length at
  // its own offset.
  static void DisasmAt(duint address, x32dbg_abi::InstructionRecord* out) {
    const Disassembly shown = Host().Disassemble(address);
    std::memset(out, 0, sizeof *out);
    std::snprintf(reinterpret_cast<char*>(out->bytes), x32dbg_abi::kInstructionTextSize, "%s", shown.result.c_str());
    const int32_t length = static_cast<int32_t>(shown.length);
    std::memcpy(out->bytes + x32dbg_abi::kInstructionLengthOffset, &length, sizeof length);
  }
  // Each call starts a new view, and the column, row and cell calls after it work on that one.
  // Earlier views stay in the list.
  static void ReferenceInitialize(const char* title) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    Host().views_.push_back({title, {}, {}, 0});
  }
  // The caller must hold lock_, also while it uses the pointer. Null until the first
  // ReferenceInitialize.
  static ReferenceView* View() { return Host().views_.empty() ? nullptr : &Host().views_.back(); }
  static void ReferenceAddColumn(int, const char* title) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    if (View()) View()->columns.push_back(title);
  }
  // New rows get one empty cell for each column known at this moment, so the columns have to be
  // added first. Rows that are already there keep their cells.
  static void ReferenceSetRowCount(int rows) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    if (View() && rows >= 0) View()->rows.resize(rows, std::vector<std::string>(View()->columns.size()));
  }
  static void ReferenceSetCellContent(int row, int column, const char* text) {
    std::lock_guard<std::mutex> hold(Host().lock_);
    ReferenceView* view = View();
    if (view == nullptr || row < 0 || row >= static_cast<int>(view->rows.size()) || column < 0 ||
        column >= static_cast<int>(view->columns.size()))
      return;
    view->rows[row][column] = text;
  }
  static void ReferenceReloadData() {
    std::lock_guard<std::mutex> hold(Host().lock_);
    if (View()) ++View()->reloads;
    // Posted, not sent: lock_ is held here and the window procedure takes it again through
    // ReferenceViews, so a sent message would deadlock. It also lets a command thread go on
    // without waiting for the drawing.
    PostMessageA(Host().mainWindow_, kDrawReferenceView, 0, 0);
  }

  static LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages already arrive while the constructor is creating the window, before there is a list
    // to fit, and again in the destructor after the list's object is gone.
    if (live_ == nullptr || !Host().referenceWindow_) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_SIZE) Host().referenceWindow_->Fit();
    if (message != kDrawReferenceView) return DefWindowProcA(window, message, wParam, lParam);
    // Works on a copy, so lock_ is free during the drawing. When several reloads are waiting, each
    // draws the newest view at the time it is handled.
    std::vector<ReferenceView> views = Host().ReferenceViews();
    if (!views.empty()) Host().referenceWindow_->Show(views.back());
    return 0;
  }
};

// The thread that constructs the host becomes its user-interface thread: it owns the main window,
// so only it can dispatch that window's messages.
X32Host::X32Host() : uiThreadId_(GetCurrentThreadId()), boxes_(std::make_unique<BoxKeeper>()) {
  // The DLLs are given the address of this table, and being static it outlives the constructor.
  // The entries must stand in the order of the fields of X32Services.
  static const X32Services kServices = {
      Services::RegisterCommand, Services::UnregisterCommand, Services::LogPuts, Services::MenuAddEntry,
      Services::MemRead, Services::MemWrite, Services::IsDebugging, Services::IsRunning, Services::ProcessHandle,
      Services::ProcessId, Services::ValFromString, Services::ValToString, Services::DisasmAt,
      Services::ReferenceInitialize, Services::ReferenceAddColumn, Services::ReferenceSetRowCount,
      Services::ReferenceSetCellContent, Services::ReferenceReloadData};
  if (live_ != nullptr) throw std::runtime_error("one X32Host at a time");
  live_ = this;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = Services::MainWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
  mainWindow_ = CreateWindowExA(0, kWindowClass, kDebuggerName, WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  referenceWindow_ = std::make_unique<ReferenceWindow>(mainWindow_);
  ShowWindow(mainWindow_, SW_SHOWNORMAL);
  const std::string folder = ProgramFolder();
  const char* names[] = {kDebuggerDll, kBridgeDll};
  for (int i = 0; i < 2; ++i) {
    // Loaded and bound before any plug-in, so that calls made as early as pluginit find their
    // services.
    dlls_[i] = LoadLibraryA((folder + "\\" + names[i]).c_str());
    auto bind = dlls_[i] ? Export<BindFn>(dlls_[i], "StandinBind") : nullptr;
    if (bind == nullptr) throw std::runtime_error(std::string("cannot load the stand-in's ") + names[i]);
    bind(&kServices);
  }
}

X32Host::~X32Host() {
  // The plug-in goes first because its plugstop may still call services, which need the DLLs, the
  // lists and live_.
  if (plugin_ != nullptr) ClosePlugin();
  debuggee_.reset();
  for (HMODULE dll : dlls_)
    if (dll) FreeLibrary(dll);
  referenceWindow_.reset();
  if (mainWindow_) DestroyWindow(mainWindow_);
  UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
  live_ = nullptr;
}

void X32Host::StartDebuggee(const std::string& commandLine) {
  // The process is started before lock_ is taken, so services do not wait for it, and if starting
  // throws, the previous debuggee stays in place.
  auto started = std::make_unique<DebuggeeProcess>(commandLine);
  std::lock_guard<std::mutex> hold(lock_);
  debuggee_ = std::move(started);
  running_ = false;
}

// The reference leads into the debuggee, so it is good only until StopDebugging or the next
// StartDebuggee.
const DebuggeeReport& X32Host::Debuggee() const {
  if (!debuggee_) throw std::runtime_error("no debuggee");
  return debuggee_->Report();
}

void X32Host::StopDebugging() {
  std::lock_guard<std::mutex> hold(lock_);
  debuggee_.reset();
}

void X32Host::SetRunning(bool running) {
  std::lock_guard<std::mutex> hold(lock_);
  running_ = running;
}

bool X32Host::LoadPlugin() {
  const std::string path = ProgramFolder() + "\\" + kPluginFile;
  plugin_ = LoadLibraryA(path.c_str());
  if (plugin_ == nullptr) throw std::runtime_error("cannot load the plug-in " + path);
  auto init = Export<InitFn>(plugin_, "pluginit");
  if (init == nullptr) throw std::runtime_error("the plug-in exports no pluginit");
  // Else its boxes would wait for a click that no one gives.
  if (!RedirectImport(plugin_, "user32.dll", "MessageBoxA", reinterpret_cast<void*>(&BoxKeeper::StandInMessageBoxA)))
    throw std::runtime_error("cannot take the plug-in's MessageBoxA");
  x32dbg_abi::InitRecord record = {};
  record.pluginHandle = kPluginHandle;
  // When pluginit refuses, the plug-in stays loaded and plugin_ stays set, so ClosePlugin still
  // calls plugstop and unloads it.
  if (!init(&record)) return false;
  // Ends the name even if the plug-in filled the whole field without a terminator.
  record.pluginName[sizeof record.pluginName - 1] = '\0';
  pluginName_ = record.pluginName;
  if (auto setup = Export<SetupFn>(plugin_, "plugsetup")) {
    x32dbg_abi::SetupRecord setupRecord = {mainWindow_, kPluginMenu, kDisasmMenu, 3, 4, 5, 6, 7};
    setup(&setupRecord);
  }
  return true;
}

std::vector<MenuEntry> X32Host::Menu() const {
  std::lock_guard<std::mutex> hold(lock_);
  return menu_;
}

// Runs the plug-in's callback on the calling thread and returns when it does, so a modal dialog
// opened there holds the caller until it closes.
void X32Host::ClickMenu(int entry) {
  auto menu = Export<MenuFn>(plugin_, "CBMENUENTRY");
  if (menu == nullptr) throw std::runtime_error("the plug-in exports no CBMENUENTRY");
  x32dbg_abi::MenuEntryRecord record = {entry};
  menu(x32dbg_abi::kCallbackMenuEntry, &record);
}

CommandRun X32Host::RunCommand(const std::string& line) {
  const size_t blank = line.find(' ');
  std::vector<std::string> words = {line.substr(0, blank)};
  // The name ends at the first blank and commas part the arguments: "scan 401000, 20" gives
  // "scan", "401000" and "20". Blanks inside an argument stay, and nothing between two commas
  // gives an empty argument.
  for (size_t at = blank; at != std::string::npos && at < line.size();) {
    const size_t comma = line.find(',', at + 1);
    words.push_back(Trimmed(line.substr(at + 1, comma == std::string::npos ? std::string::npos : comma - at - 1)));
    at = comma;
  }
  x32dbg_abi::CommandCallback callback = nullptr;
  {
    // The lock covers only the search. The callback runs without it, since the services it calls
    // take lock_ themselves.
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& command : commands_)
      if (command.first == words[0]) callback = command.second;
  }
  if (callback == nullptr) throw std::runtime_error("no command " + words[0]);
  CommandCall call = {callback, {}, false};
  // The pointers are taken once words is complete, because adding another word could move the
  // strings.
  for (std::string& word : words) call.argv.push_back(&word[0]);
  DWORD threadId = 0;
  HANDLE thread = CreateThread(nullptr, 0, RunCommandThread, &call, 0, &threadId);
  if (thread == nullptr) throw std::runtime_error("no command thread");
  // The command's boxes are owned by the main window, whose thread carries out their messages.
  const DWORD started = GetTickCount();
  // Wakes when the thread ends, when a message comes or after 100 ms, so the time limit is checked
  // even if nothing happens. Reference views posted by the command are drawn here as well.
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    if (GetTickCount() - started > kCommandTimeoutMs) throw std::runtime_error("the command never ended: " + line);
  }
  CloseHandle(thread);
  return {call.succeeded, threadId};
}

std::vector<std::string> X32Host::Commands() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> names;
  for (const auto& command : commands_) names.push_back(command.first);
  return names;
}

// Does nothing when no plug-in is loaded, so an explicit call and the destructor's can both
// happen. plugstop must run before its code is unloaded.
void X32Host::ClosePlugin() {
  if (plugin_ == nullptr) return;
  if (auto stop = Export<StopFn>(plugin_, "plugstop")) stop();
  FreeLibrary(plugin_);
  plugin_ = nullptr;
}

Disassembly X32Host::Disassemble(uint64_t address) const {
  // An x86 instruction has at most 15 bytes, so 16 always hold a whole one. Near the end of
  // readable memory fewer are read, and without a debuggee none; the count goes along to the
  // disassembler, which runs outside the lock.
  uint8_t bytes[16] = {};
  duint readable = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (debuggee_) {
      readable = ByPages(address, sizeof bytes, [&](duint at, duint offset, uint32_t want) {
        return debuggee_->ReadPage(at, bytes + offset, want);
      });
    }
  }
  return DisassembleAsX32dbg(bytes, static_cast<uint32_t>(readable), address);
}

bool X32Host::Read(void* out, uint64_t address, uint32_t size) const { return Services::MemRead(address, out, size); }

// Empty lines are kept, and so is a last line with no line break yet: "a\n\nb" gives "a", "" and
// "b", while "a\n" gives only "a".
std::vector<std::string> X32Host::LogLines() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = logText_.find('\n'); end != std::string::npos; end = logText_.find('\n', start)) {
    lines.push_back(logText_.substr(start, end - start));
    start = end + 1;
  }
  if (start < logText_.size()) lines.push_back(logText_.substr(start));
  return lines;
}

// A copy, so the caller can go through the views while the plug-in changes them on another thread.
std::vector<ReferenceView> X32Host::ReferenceViews() const {
  std::lock_guard<std::mutex> hold(lock_);
  return views_;
}

std::map<std::string, uint64_t> X32Host::Values() const {
  std::lock_guard<std::mutex> hold(lock_);
  return values_;
}

// In the order of the calls, with failed and partial writes among them.
std::vector<WriteCall> X32Host::Writes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return writes_;
}

std::vector<BoxRecord> X32Host::Boxes() const { return boxes_->Boxes(); }
void X32Host::AnswerBoxesWith(BoxAnswer answer) { boxes_->AnswerWith(std::move(answer)); }
std::vector<std::string> X32Host::Failures() const { return boxes_->Failures(); }

} // namespace standin
