#include "host/ollydbg/host_calls.h"

#include <windows.h>

#include <cstring>

#include "host/fault_guard.h"

namespace {

constexpr UINT kRunOnUiThread = WM_APP + 1;

DWORD g_uiThread;
HWND g_callWindow; // message-only window of the user-interface thread

struct SentCall {
  void (*body)(void*);
  void* context;
  bool faulted;
  GuardFault fault;
};

LRESULT CALLBACK CallWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunOnUiThread) return DefWindowProcA(window, message, wParam, lParam);
  // The fault goes back to the worker; a fault escaping a window procedure would be lost.
  auto* call = reinterpret_cast<SentCall*>(lParam);
  call->faulted = !RunGuarded(call->body, call->context, &call->fault);
  return 0;
}

bool GoesStraightThrough() { return g_callWindow == nullptr || GetCurrentThreadId() == g_uiThread; }

// Runs call() where the host wants it and gives back its result.
template <typename Call>
auto OnUiThread(Call call) -> decltype(call()) {
  using Result = decltype(call());
  if (GoesStraightThrough()) return call();
  struct Sent {
    Call* call;
    Result result;
  } sent{&call, Result{}};
  RunOnUiThread(
      [](void* context) {
        auto* sent = static_cast<Sent*>(context);
        sent->result = (*sent->call)();
      },
      &sent);
  return sent.result;
}

const char kClassName[] = "DriftwardenHostCalls";

} // namespace

void StartHostCalls() {
  g_uiThread = GetCurrentThreadId();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CallWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  g_callWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance,
                                 nullptr);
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

void RunOnUiThread(void (*body)(void*), void* context) {
  if (GoesStraightThrough()) return body(context);
  SentCall call = {body, context, false, {}};
  SendMessageA(g_callWindow, kRunOnUiThread, 0, reinterpret_cast<LPARAM>(&call));
  if (call.faulted) RaiseForwardedFault(call.fault);
}

void CallAddToList(uint32_t address, int highlight, const char* text) {
  OnUiThread([&] { return HostAddToList(address, highlight, "%s", text); });
}

int CallGetStatus() {
  return OnUiThread([] { return HostGetStatus(); });
}

uint32_t CallGetValue(int code) {
  return OnUiThread([&] { return HostGetValue(code); });
}

bool CallFindModule(uint32_t address, HostModule* out) {
  *out = HostModule{};
  // The copy is made inside the call: the host may change its module table once it is back.
  return OnUiThread([&] {
    const auto* record = static_cast<const char*>(HostFindModule(address));
    if (record == nullptr) return false;
    std::memcpy(&out->base, record + host_abi::kModuleBaseOffset, sizeof out->base);
    std::memcpy(&out->size, record + host_abi::kModuleSizeOffset, sizeof out->size);
    const char* hostPath = record + host_abi::kModulePathOffset;
    const size_t length = strnlen(hostPath, sizeof out->path - 1);
    std::memcpy(out->path, hostPath, length);
    out->path[length] = '\0';
    return true;
  });
}

uint32_t CallReadMemory(void* buffer, uint32_t address, uint32_t size, int mode) {
  return OnUiThread([&] { return HostReadMemory(buffer, address, size, mode); });
}

uint32_t CallWriteMemory(const void* buffer, uint32_t address, uint32_t size, int mode) {
  return OnUiThread([&] { return HostWriteMemory(buffer, address, size, mode); });
}

uint32_t CallDisasm(const uint8_t* bytes, uint32_t size, uint32_t address, host_abi::DisasmRecord* record, int mode) {
  return OnUiThread([&] { return HostDisasm(bytes, size, address, nullptr, record, mode, 0); });
}
