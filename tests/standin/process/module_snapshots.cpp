/*
 * Answers tool-help snapshots and memory queries for a process that exists only as a description,
 * by standing in for five kernel32 imports of a plug-in. Describe turns the scripted modules into
 * ready-made entries, Take copies them into a snapshot under a new handle, and Step walks that
 * copy. The static functions reach the instance through live_ and pass whatever is not scripted to
 * the system. The entries and open snapshots are shared between threads under one lock.
 */
#include "module_snapshots.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tests/standin/services/plugin_module.h"

namespace standin {
namespace {

// Cut to fit, always terminated.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // One place is kept for the terminator: a field of 4 holds "mod" of "module".
  size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

MODULEENTRY32 EntryOf(DWORD processId, const ScriptedModule& module) {
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  entry.th32ModuleID = 1;
  entry.th32ProcessID = processId;
  entry.GlblcntUsage = 1;
  entry.ProccntUsage = 1;
  entry.modBaseAddr = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(module.base));
  // A stated image size wins; with 0, the number of bytes supplied is used.
  entry.modBaseSize = module.imageSize != 0 ? module.imageSize : static_cast<DWORD>(module.memory.size());
  entry.hModule = reinterpret_cast<HMODULE>(entry.modBaseAddr);
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
  // becomes the name.
  CopyText(entry.szModule, module.path.substr(module.path.find_last_of('\\') + 1));
  CopyText(entry.szExePath, module.path);
  return entry;
}

} // namespace

ModuleSnapshots* ModuleSnapshots::live_ = nullptr;

ModuleSnapshots::ModuleSnapshots() {
  // The redirected functions have no parameter for an instance, so a second one would take over
  // the first one's calls. Throwing here leaves live_ as it was, because the destructor of an
  // unfinished object does not run.
  if (live_ != nullptr) throw std::runtime_error("only one stand-in host at a time");
  live_ = this;
}

ModuleSnapshots::~ModuleSnapshots() {
  live_ = nullptr;
  // Closes the events of snapshots that the plug-in left open.
  for (auto& open : open_) CloseHandle(open.first);
}

// Snapshots already taken keep their own copy of the entries, so a new description does not
// disturb a walk in progress.
void ModuleSnapshots::Describe(const ScriptedProcess& process) {
  std::lock_guard<std::mutex> hold(lock_);
  processId_ = process.processId;
  modules_.clear();
  for (const ScriptedModule& module : process.modules) modules_.push_back(EntryOf(process.processId, module));
}

void ModuleSnapshots::Forget() {
  std::lock_guard<std::mutex> hold(lock_);
  processId_.reset();
  modules_.clear();
}

void ModuleSnapshots::Redirect(PluginModule& plugin) {
  const std::pair<const char*, void*> redirects[] = {
      {"CreateToolhelp32Snapshot", reinterpret_cast<void*>(&StandInCreateToolhelp32Snapshot)},
      {"Module32First", reinterpret_cast<void*>(&StandInModule32First)},
      {"Module32Next", reinterpret_cast<void*>(&StandInModule32Next)},
      {"CloseHandle", reinterpret_cast<void*>(&StandInCloseHandle)},
      {"VirtualQueryEx", reinterpret_cast<void*>(&StandInVirtualQueryEx)}};
  // A plug-in that imports none of them takes no snapshots.
  for (const auto& redirect : redirects) plugin.RedirectImport("kernel32.dll", redirect.first, redirect.second);
}

HANDLE ModuleSnapshots::Take(DWORD flags, DWORD processId) {
  std::lock_guard<std::mutex> hold(lock_);
  // An empty processId_ compares unequal to every id, so nothing is served before Describe or
  // after Forget.
  if (processId_ != processId || (flags & TH32CS_SNAPMODULE) == 0) return INVALID_HANDLE_VALUE;
  // The system keeps the event's handle distinct from other open handles of this process, so it
  // cannot be confused with a real snapshot.
  HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  open_[handle] = Snapshot{modules_, 0};
  return handle;
}

std::optional<BOOL> ModuleSnapshots::Step(HANDLE snapshot, MODULEENTRY32* entry, bool first) {
  std::lock_guard<std::mutex> hold(lock_);
  auto open = open_.find(snapshot);
  // Differs from FALSE: nullopt sends the caller on to the system, while FALSE is the final answer
  // for a scripted snapshot.
  if (open == open_.end()) return std::nullopt;
  Snapshot& taken = open->second;
  if (first) taken.next = 0;
  // The caller must set dwSize beforehand, as the real functions require; a smaller structure
  // would be overrun by the copy below.
  if (entry == nullptr || entry->dwSize < sizeof *entry) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (taken.next >= taken.entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *entry = taken.entries[taken.next++];
  return TRUE;
}

void ModuleSnapshots::Close(HANDLE handle) {
  std::lock_guard<std::mutex> hold(lock_);
  // Every handle the plug-in closes through the redirected import comes here, and erasing an
  // unknown one does nothing.
  open_.erase(handle);
}

HANDLE WINAPI ModuleSnapshots::StandInCreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  HANDLE scripted = live_ != nullptr ? live_->Take(flags, processId) : INVALID_HANDLE_VALUE;
  // Only the plug-in's imports are redirected, so this call reaches the real function and does not
  // recurse.
  return scripted != INVALID_HANDLE_VALUE ? scripted : CreateToolhelp32Snapshot(flags, processId);
}

BOOL WINAPI ModuleSnapshots::StandInModule32First(HANDLE snapshot, MODULEENTRY32* entry) {
  std::optional<BOOL> scripted = live_ != nullptr ? live_->Step(snapshot, entry, true) : std::nullopt;
  return scripted ? *scripted : Module32First(snapshot, entry);
}

BOOL WINAPI ModuleSnapshots::StandInModule32Next(HANDLE snapshot, MODULEENTRY32* entry) {
  std::optional<BOOL> scripted = live_ != nullptr ? live_->Step(snapshot, entry, false) : std::nullopt;
  return scripted ? *scripted : Module32Next(snapshot, entry);
}

bool ModuleSnapshots::Query(uint32_t address, MEMORY_BASIC_INFORMATION* out) {
  std::lock_guard<std::mutex> hold(lock_);
  uint32_t freeStart = 0;
  std::optional<uint32_t> freeEnd; // none: above the last module
  for (const MODULEENTRY32& module : modules_) {
    const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module.modBaseAddr));
    // Minimum and maximum make the order of the modules irrelevant. With modules at 0x10000 (size
    // 0x2000) and 0x20000, address 0x15000 gets a free range from 0x12000 to 0x20000, size 0xE000.
    if (base > address) freeEnd = std::min(freeEnd.value_or(base), base);
    // One unsigned comparison covers both sides: an address below base wraps to a large number, as
    // 0xF000 - 0x10000 gives 0xFFFFF000.
    if (address - base >= module.modBaseSize) {
      if (base <= address) freeStart = std::max<uint32_t>(freeStart, base + module.modBaseSize);
      continue;
    }
    *out = {};
    out->BaseAddress = module.modBaseAddr;
    out->AllocationBase = module.modBaseAddr;
    out->AllocationProtect = PAGE_EXECUTE_WRITECOPY;
    out->RegionSize = module.modBaseSize;
    out->State = MEM_COMMIT;
    out->Protect = PAGE_EXECUTE_READ;
    out->Type = MEM_IMAGE;
    return true;
  }
  // Below and between the modules, free memory; above the last, no answer, as above the
  // addresses of a process.
  if (!freeEnd) return false;
  *out = {};
  out->BaseAddress = reinterpret_cast<void*>(uintptr_t{freeStart});
  out->RegionSize = *freeEnd - freeStart;
  out->State = MEM_FREE;
  out->Protect = PAGE_NOACCESS;
  return true;
}

SIZE_T WINAPI ModuleSnapshots::StandInVirtualQueryEx(HANDLE process, LPCVOID address, PMEMORY_BASIC_INFORMATION out,
                                                     SIZE_T length) {
  if (reinterpret_cast<uintptr_t>(process) != kScriptedProcessHandle)
    return VirtualQueryEx(process, address, out, length);
  MEMORY_BASIC_INFORMATION region;
  // The answer is built in a local first, so the caller's buffer stays unchanged when the query
  // fails.
  if (live_ == nullptr || length < sizeof region ||
      !live_->Query(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)), &region)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *out = region;
  return sizeof region;
}

BOOL WINAPI ModuleSnapshots::StandInCloseHandle(HANDLE handle) {
  // The entry goes before the handle is closed. Afterwards the system may give the same value to a
  // snapshot taken on another thread, and a late erase would drop that one.
  if (live_ != nullptr) live_->Close(handle);
  return CloseHandle(handle);
}

} // namespace standin
