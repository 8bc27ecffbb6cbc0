// The host services, exported by ordinal (host_exports.def); each serves the live Host.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "standin_host.h"
#include "tests/standin/disassembler/disassembler.h"
#include "tests/standin/process/page_read.h"
#include "tests/standin/process/page_write.h"
#include "tests/standin/process/target.h"

using standin::Host;
using standin::Service;

namespace {

constexpr size_t kLogLineSize = 256;
constexpr size_t kHostDisasmRecordSize = 2153; // what the debugger itself fills

// Volatile, so that the compiler cannot see where the store goes and must really make it.
volatile uintptr_t g_unmappedAddress = 0x10;

__attribute__((noinline)) void RaiseAccessViolation() { *reinterpret_cast<volatile uint32_t*>(g_unmappedAddress) = 0; }

void PutText(void* record, size_t offset, const std::string& text) {
  char* field = static_cast<char*>(record) + offset;
  size_t length = std::min(text.size(), host_abi::kDisasmTextSize - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// A module record whose path, cut to fit and unterminated, ends where the second of two pages
// begins; that page cannot be read. The pages are allocated at the first call.
void* RecordBeforeUnreadablePage(void*& pages, const std::string& path) {
  constexpr size_t kPage = 0x1000;
  if (pages == nullptr) {
    pages = VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    if (pages == nullptr || !VirtualProtect(static_cast<char*>(pages) + kPage, kPage, PAGE_NOACCESS, &old))
      return nullptr;
  }
  size_t length = std::min(path.size(), host_abi::kModulePathSize - 1);
  char* record = static_cast<char*>(pages) + kPage - host_abi::kModulePathOffset - length;
  std::memcpy(record + host_abi::kModulePathOffset, path.data(), length);
  return record;
}

// The offset of the first of the addresses that lies in [address, address + size), if one does.
std::optional<uint32_t> FirstWithin(const std::set<uint32_t>& addresses, uint32_t address, uint32_t size) {
  auto first = addresses.lower_bound(address);
  if (first == addresses.end() || *first - address >= size) return std::nullopt;
  return *first - address;
}

// The debugger keeps paths in lower case; bytes above 0x7F stay as they are.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// "c:\windows\system32\kernel32.dll" -> "kernel32", as the disassembly names a module.
std::string ModuleName(const std::string& path) {
  const std::string file = path.substr(path.find_last_of("\\/") + 1);
  return file.substr(0, file.find_last_of('.'));
}

uint32_t HexDigitsIn(const std::string& text) {
  return static_cast<uint32_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }));
}

} // namespace

Host* Host::Serve(Service service, uint32_t address, uint32_t size, int disasmMode) {
  Host* host = live_;
  if (host == nullptr) return nullptr;
  bool fault = false;
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> hold(host->lock_);
    host->serviceCalls_.push_back({service, GetCurrentThreadId(), disasmMode});
    if (host->faultPlan_ && host->faultPlan_->service == service && --host->faultPlan_->callsLeft == 0) {
      host->faultPlan_.reset();
      fault = true;
    }
    const std::optional<PlannedAction>& planned = host->beforeService_;
    if (planned && planned->service == service && planned->address - address < std::max<uint32_t>(size, 1)) {
      action = planned->action;
      host->beforeService_.reset();
    }
  }
  // Nothing is held here: a guard that resumes elsewhere must leave the host working.
  if (fault) RaiseAccessViolation();
  if (action) action();
  return host;
}

extern "C" int HostAddToList(uint32_t address, int highlight, const char* format, ...) {
  Host* host = Host::Serve(Service::AddToList);
  if (host == nullptr || format == nullptr) return 0;
  char text[kLogLineSize];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  std::lock_guard<std::mutex> hold(host->lock_);
  host->hostLog_.push_back({address, highlight, text});
  return 0;
}

extern "C" int HostGetStatus(void) {
  Host* host = Host::Serve(Service::GetStatus);
  if (host == nullptr) return 0;
  std::lock_guard<std::mutex> hold(host->lock_);
  if (host->status_) return *host->status_;
  return host->target_ ? host_abi::kStatusStopped : host_abi::kStatusNone;
}

extern "C" uint32_t HostGetValue(int code) {
  Host* host = Host::Serve(Service::GetValue);
  if (host == nullptr) return 0;
  std::lock_guard<std::mutex> hold(host->lock_);
  if (!host->target_) return 0;
  if (code == host_abi::kValueProcessId) return host->target_->ProcessId();
  if (code == host_abi::kValueProcessHandle) return host->target_->ProcessHandle();
  return 0;
}

bool Host::ListedModule(uint32_t address, standin::ModuleInfo* found) {
  if (!target_ || !target_->FindModule(address, found)) return false;
  if (lateModulesUnlisted_ && !target_->LoadedAtStart(found->base)) return false;
  found->path = LowerCase(found->path);
  return true;
}

extern "C" void* HostFindModule(uint32_t address) {
  Host* host = Host::Serve(Service::FindModule, address);
  if (host == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(host->lock_);
  standin::ModuleInfo module;
  if (!host->ListedModule(address, &module)) return nullptr;
  if (module.pathRunsIntoUnreadablePage)
    return RecordBeforeUnreadablePage(host->pageEndRecords_[module.base], module.path);
  std::unique_ptr<Host::ModuleRecord>& record = host->moduleRecords_[module.base];
  if (!record) record = std::make_unique<Host::ModuleRecord>();
  std::memcpy(record->data() + host_abi::kModuleBaseOffset, &module.base, sizeof module.base);
  std::memcpy(record->data() + host_abi::kModuleSizeOffset, &module.size, sizeof module.size);
  char* path = record->data() + host_abi::kModulePathOffset;
  size_t length = std::min(module.path.size(), host_abi::kModulePathSize - 1);
  std::memcpy(path, module.path.data(), length);
  path[length] = '\0';
  return record->data();
}

extern "C" uint32_t HostReadMemory(void* buffer, uint32_t address, uint32_t size, int mode) {
  Host* host = Host::Serve(Service::ReadMemory, address, size);
  if (host == nullptr || buffer == nullptr) return 0;
  std::lock_guard<std::mutex> hold(host->lock_);
  if (!host->target_) return 0;
  standin::Target& target = *host->target_;
  const std::map<uint32_t, uint8_t>& breakpoints = host->breakpoints_;
  size = FirstWithin(host->readCuts_, address, size).value_or(size);
  if (const auto once = FirstWithin(host->readCutsOnce_, address, size)) {
    host->readCutsOnce_.erase(address + *once);
    size = *once;
  }
  std::optional<uint32_t> zeroed = FirstWithin(host->readZerosOnce_, address, size);
  if (zeroed) host->readZerosOnce_.erase(address + *zeroed);
  return standin::ReadPagewise(
      static_cast<uint8_t*>(buffer), address, size, [&](uint32_t at, uint8_t* into, uint32_t count) {
        if (!target.ReadPage(at, into, count)) return false;
        if (zeroed && (address + *zeroed) / standin::kPageSize == at / standin::kPageSize) std::memset(into, 0, count);
        if (mode == host_abi::kReadSkipBreakpoints) {
          for (auto it = breakpoints.lower_bound(at); it != breakpoints.end() && it->first - at < count; ++it)
            into[it->first - at] = it->second;
        }
        return true;
      });
}

uint32_t Host::Write(const uint8_t* bytes, uint32_t address, uint32_t size, int mode) {
  WriteCall call{address, size, mode, {}, 0};
  if (bytes != nullptr) call.bytes.assign(bytes, bytes + size);
  if (bytes != nullptr && target_ && !FirstWithin(refusedWrites_, address, size)) {
    const bool keepBreakpoints = (mode & host_abi::kWriteRestore) != 0;
    call.written = WritePagewise(bytes, address, FirstWithin(writeCuts_, address, size).value_or(size),
                                 [&](uint32_t at, const uint8_t* from, uint32_t count) {
                                   auto first = breakpoints_.lower_bound(at);
                                   auto end = first;
                                   while (end != breakpoints_.end() && end->first - at < count) ++end;
                                   std::vector<uint8_t> put(from, from + count);
                                   if (keepBreakpoints)
                                     for (auto it = first; it != end; ++it) put[it->first - at] = 0xCC;
                                   if (!target_->WritePage(at, put.data(), count)) return false;
                                   if (keepBreakpoints)
                                     for (auto it = first; it != end; ++it) it->second = from[it->first - at];
                                   return true;
                                 });
  }
  writes_.push_back(call);
  return call.written;
}

extern "C" uint32_t HostWriteMemory(const void* buffer, uint32_t address, uint32_t size, int mode) {
  Host* host = Host::Serve(Service::WriteMemory);
  if (host == nullptr) return 0;
  std::lock_guard<std::mutex> hold(host->lock_);
  return host->Write(static_cast<const uint8_t*>(buffer), address, size, mode);
}

extern "C" uint32_t HostDisasm(const uint8_t* source, uint32_t size, uint32_t address, const uint8_t*, void* record,
                               int mode, uint32_t) {
  Host* host = Host::Serve(Service::Disasm, address, 0, mode);
  if (host == nullptr || record == nullptr) return 0;
  std::optional<standin::Disassembly> shown;
  {
    std::lock_guard<std::mutex> hold(host->lock_);
    auto scripted = host->scriptedInstructions_.find(address);
    if (scripted != host->scriptedInstructions_.end()) {
      const standin::ScriptedInstruction& texts = scripted->second;
      shown = standin::Disassembly{HexDigitsIn(texts.dump) / 2, texts.dump, texts.result, texts.comment};
    }
  }
  // The debugger's length-only mode leaves every text empty.
  if (mode == host_abi::kDisasmLength) {
    std::memset(record, 0, kHostDisasmRecordSize);
    if (shown) return shown->length;
    return source != nullptr ? standin::InstructionLength(source, size) : 0;
  }
  auto moduleAt = [host](uint32_t at) {
    std::lock_guard<std::mutex> hold(host->lock_);
    standin::ModuleInfo module;
    return host->ListedModule(at, &module) ? ModuleName(module.path) : std::string();
  };
  if (!shown && source != nullptr) shown = standin::Disassemble(source, size, address, moduleAt);
  if (!shown) shown = standin::Disassembly{};
  std::memset(record, 0, kHostDisasmRecordSize);
  PutText(record, host_abi::kDumpOffset, shown->dump);
  PutText(record, host_abi::kResultOffset, shown->result);
  PutText(record, host_abi::kCommentOffset, shown->comment);
  return shown->length;
}
