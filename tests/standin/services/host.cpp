#include "standin_host.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "call_watchdog.h"
#include "fault_watch.h"
#include "message_boxes.h"
#include "plugin_module.h"
#include "tests/standin/process/debuggee_process.h"
#include "tests/standin/process/module_snapshots.h"
#include "tests/standin/process/scripted_target.h"

namespace standin {
namespace {

constexpr char kMainWindowClass[] = "StandInHostMain";

} // namespace

Host* Host::live_ = nullptr;

Host::Host()
    : uiThreadId_(GetCurrentThreadId()),
      boxes_(std::make_unique<BoxKeeper>()),
      faults_(std::make_unique<FaultWatch>()),
      snapshots_(std::make_unique<ModuleSnapshots>()) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = kMainWindowClass;
  if (RegisterClassA(&windowClass) == 0) throw std::runtime_error("cannot register the main window class");
  mainWindow_ = CreateWindowExA(0, kMainWindowClass, "Stand-in host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                                nullptr, instance, nullptr);
  if (mainWindow_ == nullptr) {
    UnregisterClassA(kMainWindowClass, instance);
    throw std::runtime_error("cannot create the main window");
  }
  ShowWindow(mainWindow_, SW_SHOWNORMAL);
  UpdateWindow(mainWindow_);
  live_ = this;
}

Host::~Host() {
  plugin_.reset();
  target_.reset();
  live_ = nullptr;
  for (auto& record : pageEndRecords_) VirtualFree(record.second, 0, MEM_RELEASE);
  DestroyWindow(mainWindow_);
  UnregisterClassA(kMainWindowClass, GetModuleHandleA(nullptr));
}

void Host::UseTarget(std::unique_ptr<Target> target) {
  std::lock_guard<std::mutex> hold(lock_);
  breakpoints_.clear();
  status_.reset();
  target_ = std::move(target);
}

void Host::StartDebuggee(const std::string& commandLine) {
  snapshots_->Forget();
  UseTarget(nullptr); // the old debuggee goes before the new one starts
  UseTarget(std::make_unique<DebuggeeProcess>(commandLine));
}

void Host::UseScriptedProcess(ScriptedProcess process) {
  auto target = std::make_unique<ScriptedTarget>(std::move(process));
  snapshots_->Describe(target->Process());
  UseTarget(std::move(target));
}

const DebuggeeReport& Host::Debuggee() const {
  std::lock_guard<std::mutex> hold(lock_);
  auto* debuggee = dynamic_cast<const DebuggeeProcess*>(target_.get());
  if (debuggee == nullptr) throw std::runtime_error("no debuggee was started");
  return debuggee->Report();
}

void Host::StopDebugging() {
  snapshots_->Forget();
  UseTarget(nullptr);
}

void Host::SetBreakpoint(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!target_) throw std::runtime_error("no process for a breakpoint");
  if (breakpoints_.count(address) != 0) return;
  uint8_t original;
  const uint8_t breakpoint = 0xCC;
  if (!target_->ReadPage(address, &original, 1) || !target_->WritePage(address, &breakpoint, 1))
    throw std::runtime_error("cannot set a breakpoint at " + std::to_string(address));
  breakpoints_[address] = original;
}

void Host::SetStatus(int status) {
  std::lock_guard<std::mutex> hold(lock_);
  status_ = status;
}

void Host::SetLateModulesUnlisted(bool unlisted) {
  std::lock_guard<std::mutex> hold(lock_);
  lateModulesUnlisted_ = unlisted;
}

void Host::CutReadsAt(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  readCuts_.insert(address);
}

void Host::CutReadOnceAt(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  readCutsOnce_.insert(address);
}

void Host::ZeroReadOnceAt(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  readZerosOnce_.insert(address);
}

void Host::RefuseWritesAt(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  refusedWrites_.insert(address);
}

void Host::BeforeServiceAt(Service service, uint32_t address, std::function<void()> action) {
  std::lock_guard<std::mutex> hold(lock_);
  beforeService_ = PlannedAction{service, address, std::move(action)};
}

void Host::CutWritesAt(uint32_t address) {
  std::lock_guard<std::mutex> hold(lock_);
  writeCuts_.insert(address);
}

std::vector<WriteCall> Host::Writes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return writes_;
}

void Host::LoadPlugin(const std::string& path) {
  plugin_.reset();
  plugin_ = std::make_unique<PluginModule>(path);
  plugin_->RedirectImport("user32.dll", "MessageBoxA", reinterpret_cast<void*>(&BoxKeeper::StandInMessageBoxA));
  ModuleSnapshots::Redirect(*plugin_);
}

PluginModule& Host::Plugin() {
  if (!plugin_) throw std::runtime_error("no plug-in is loaded");
  return *plugin_;
}

int Host::InitPlugin(int hostVersion) {
  PluginModule& plugin = Plugin();
  char shortName[host_abi::kShortNameSize] = {};
  {
    CallWatchdog watch("_ODBG_Plugindata", callTimeoutMs_);
    pluginInterfaceVersion_ = plugin.data(shortName);
  }
  shortName_.assign(shortName, strnlen(shortName, sizeof shortName));
  unsigned long features = 0;
  CallWatchdog watch("_ODBG_Plugininit", callTimeoutMs_);
  return plugin.init(hostVersion, mainWindow_, &features);
}

int Host::Menu(int origin, char (&data)[host_abi::kMenuSize]) {
  PluginModule& plugin = Plugin();
  if (plugin.menu == nullptr) return 0;
  CallWatchdog watch("_ODBG_Pluginmenu", callTimeoutMs_);
  return plugin.menu(origin, data, nullptr);
}

void Host::Action(int origin, int action) {
  PluginModule& plugin = Plugin();
  if (plugin.action == nullptr) return;
  CallWatchdog watch("_ODBG_Pluginaction", callTimeoutMs_);
  plugin.action(origin, action, nullptr);
}

int Host::ClosePlugin() {
  PluginModule& plugin = Plugin();
  if (plugin.close == nullptr) return 0; // no objection
  CallWatchdog watch("_ODBG_Pluginclose", callTimeoutMs_);
  return plugin.close();
}

void Host::UnloadPlugin() { plugin_.reset(); }

std::vector<HostLogLine> Host::HostLog() const {
  std::lock_guard<std::mutex> hold(lock_);
  return hostLog_;
}

std::vector<BoxRecord> Host::Boxes() const { return boxes_->Boxes(); }

void Host::AnswerBoxesWith(BoxAnswer answer) { boxes_->AnswerWith(std::move(answer)); }

void Host::ScriptDisasm(uint32_t address, ScriptedInstruction instruction) {
  std::lock_guard<std::mutex> hold(lock_);
  scriptedInstructions_[address] = std::move(instruction);
}

void Host::FaultOnCall(Service service, int nth) {
  std::lock_guard<std::mutex> hold(lock_);
  faultPlan_ = FaultPlan{service, nth};
}

std::vector<ServiceCall> Host::ServiceCalls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return serviceCalls_;
}

std::vector<Fault> Host::Faults() const { return faults_->Faults(); }

std::vector<std::string> Host::Failures() const { return boxes_->Failures(); }

} // namespace standin
