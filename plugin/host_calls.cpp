#include "host_calls.h"

#include <windows.h>

#include "scan/fault_guard.h"

namespace {

constexpr UINT kRunHostCall = WM_APP + 1;

DWORD g_uiThread;
HWND g_callWindow; // message-only window of the user-interface thread

struct HostCall {
  enum Kind { FindModule, ReadMemory, DisassembleAt } kind;
  uint32_t address;
  uint32_t size;
  int mode;
  void* buffer;
  host_abi::DisasmRecord* record;
  uintptr_t result;
  bool faulted;
  GuardFault fault;
};

void Execute(void* context) {
  auto* call = static_cast<HostCall*>(context);
  switch (call->kind) {
  case HostCall::FindModule:
    call->result = reinterpret_cast<uintptr_t>(HostFindModule(call->address));
    break;
  case HostCall::ReadMemory:
    call->result = HostReadMemory(call->buffer, call->address, call->size, call->mode);
    break;
  case HostCall::DisassembleAt: {
    auto* bytes = static_cast<uint8_t*>(call->buffer);
    HostReadMemory(bytes, call->address, 16, host_abi::kReadSkipBreakpoints);
    HostDisasm(bytes, 16, call->address, nullptr, call->record, host_abi::kDisasmFull, 0);
    break;
  }
  }
}

LRESULT CALLBACK CallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunHostCall) return DefWindowProcA(window, message, wParam, lParam);
  // The fault goes back to the worker; a fault escaping a window procedure would be lost.
  auto* call = reinterpret_cast<HostCall*>(lParam);
  call->faulted = !RunGuarded(Execute, call, &call->fault);
  return 0;
}

uintptr_t Run(HostCall& call) {
  call.faulted = false;
  if (GetCurrentThreadId() == g_uiThread || g_callWindow == nullptr) {
    Execute(&call);
    return call.result;
  }
  SendMessageA(g_callWindow, kRunHostCall, 0, reinterpret_cast<LPARAM>(&call));
  if (call.faulted) RaiseForwardedFault(call.fault);
  return call.result;
}

const char kClassName[] = "DriftwardenHostCalls";

} // namespace

bool StartHostCalls() {
  g_uiThread = GetCurrentThreadId();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CallWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  g_callWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
  return g_callWindow != nullptr;
}

void StopHostCalls() {
  if (g_callWindow) DestroyWindow(g_callWindow);
  g_callWindow = nullptr;
  UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
}

void ServeHostCalls() {
  MSG message;
  // Sent messages are delivered inside PeekMessage; nothing posted is taken from the queue.
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void* CallFindModule(uint32_t base) {
  HostCall call = {};
  call.kind = HostCall::FindModule;
  call.address = base;
  return reinterpret_cast<void*>(Run(call));
}

uint32_t CallReadMemory(void* buffer, uint32_t address, uint32_t size, int mode) {
  HostCall call = {};
  call.kind = HostCall::ReadMemory;
  call.buffer = buffer;
  call.address = address;
  call.size = size;
  call.mode = mode;
  return static_cast<uint32_t>(Run(call));
}

void CallDisassembleAt(uint32_t address, uint8_t bytes[16], host_abi::DisasmRecord* record) {
  HostCall call = {};
  call.kind = HostCall::DisassembleAt;
  call.buffer = bytes;
  call.address = address;
  call.record = record;
  Run(call);
}
