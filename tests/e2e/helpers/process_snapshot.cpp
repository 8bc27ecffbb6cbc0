#include "process_snapshot.h"

#include <tlhelp32.h>

namespace {

// The parts of the native process layout that lead to the command line (32-bit processes).
struct BasicInformation {
  LONG exitStatus;
  uint32_t peb;
  ULONG_PTR affinityMask;
  LONG basePriority;
  ULONG_PTR processId;
  ULONG_PTR parentProcessId;
};
constexpr int kProcessBasicInformation = 0;
constexpr uint32_t kPebParametersOffset = 0x10;
constexpr uint32_t kParametersCommandLineOffset = 0x40;

struct CountedText {
  uint16_t length; // bytes
  uint16_t capacity;
  uint32_t buffer;
};

using QueryInformationProcess = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

bool ReadRemote(HANDLE process, uint32_t address, void* into, size_t size) {
  SIZE_T read = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), into, size, &read) &&
         read == size;
}

constexpr DWORD kExitTimeoutMs = 10000;

} // namespace

std::vector<SnapshotModule> ModulesOf(DWORD pid) {
  std::vector<SnapshotModule> modules;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return modules;
  MODULEENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
    modules.push_back(
        {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry.modBaseAddr)), entry.szExePath, entry.modBaseSize});
  CloseHandle(snapshot);
  return modules;
}

std::vector<DWORD> ChildProcessesNamed(const std::string& exeName) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiA(entry.szExeFile, exeName.c_str()) == 0)
      children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

std::string CommandLineOf(DWORD pid) {
  auto query = reinterpret_cast<QueryInformationProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (query == nullptr || process == nullptr) {
    if (process != nullptr) CloseHandle(process);
    return "";
  }
  std::string line;
  BasicInformation basic = {};
  uint32_t parameters = 0;
  CountedText text = {};
  if (query(process, kProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
      ReadRemote(process, basic.peb + kPebParametersOffset, &parameters, sizeof parameters) && parameters != 0 &&
      ReadRemote(process, parameters + kParametersCommandLineOffset, &text, sizeof text) && text.length != 0) {
    std::wstring wide(text.length / sizeof(wchar_t), L'\0');
    if (ReadRemote(process, text.buffer, &wide[0], text.length)) {
      int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                     nullptr);
      line.resize(static_cast<size_t>(size));
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &line[0], size, nullptr, nullptr);
    }
  }
  CloseHandle(process);
  return line;
}

void EndProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  WaitForSingleObject(process, kExitTimeoutMs);
  CloseHandle(process);
}
