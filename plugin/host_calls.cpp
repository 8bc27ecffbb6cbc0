/*
 * Executes host services for workers on the user-interface thread, each request described by a
 * HostCall record. The Call functions fill in one of three kinds and pass it to Run, which
 * executes it in place or sends its address to a message-only window and waits. Results and faults
 * come back in that record. A disassembly run handles many instructions in one message and reports
 * a fault among them in its HostRun, beside the instructions already decoded, instead of raising
 * it.
 */
#include "host_calls.h"

#include <windows.h>

#include <cstring>

#include "scan/dump_text.h"
#include "scan/fault_guard.h"

namespace {

constexpr UINT kRunHostCall = WM_APP + 1;

DWORD g_uiThread;
HWND g_callWindow; // message-only window of the user-interface thread

// The kind decides what the shared fields mean: size is a byte count for ReadMemory but an
// instruction limit for DisassembleRun, and buffer is raw memory or a HostRun. DisassembleRun
// leaves result at zero.
struct HostCall {
  enum Kind { FindModule, ReadMemory, DisassembleRun } kind;
  uint32_t address;
  uint32_t end;
  uint32_t size;
  int mode;
  void* buffer;
  uintptr_t result;
  bool faulted;
  GuardFault fault;
};

// Copies the whole 256-byte field, whatever the text's length, and adds no terminator of its own.
void CopyText(char (&to)[host_abi::kDisasmTextSize], const host_abi::DisasmRecord& record, size_t offset) {
  std::memcpy(to, record.bytes + offset, sizeof to);
}

struct Disassembly {
  uint32_t address;
  HostInstruction* into;
};

void DisassembleOne(void* context) {
  auto* job = static_cast<Disassembly*>(context);
  HostInstruction& instruction = *job->into;
  // Clears what an earlier run may have left in this slot.
  instruction = {};
  instruction.address = job->address;
  host_abi::DisasmRecord record = {};
  // With the bytes under breakpoints restored, the disassembler sees the debuggee's own code.
  HostReadMemory(instruction.bytes, job->address, 16, host_abi::kReadSkipBreakpoints);
  HostDisasm(instruction.bytes, 16, job->address, nullptr, &record, host_abi::kDisasmFull, 0);
  CopyText(instruction.text.dump, record, host_abi::kDumpOffset);
  CopyText(instruction.text.result, record, host_abi::kResultOffset);
  CopyText(instruction.text.comment, record, host_abi::kCommentOffset);
}

// Each instruction under a guard of its own, so those before a fault are kept.
void DisassembleRun(uint32_t address, uint32_t end, uint32_t capacity, HostRun* run) {
  run->count = 0;
  run->faulted = false;
  // The limits are tested at the bottom, so one instruction is attempted even when end is not
  // above address.
  do {
    Disassembly job = {address, &run->instructions[run->count]};
    // On a fault count has not moved yet, so the half-filled slot stays outside the counted
    // instructions.
    if (!RunGuarded(DisassembleOne, &job, &run->fault)) {
      run->faulted = true;
      return;
    }
    const InstructionText& text = run->instructions[run->count++].text;
    uint32_t length = DumpByteCount(text.dump, sizeof text.dump);
    // A dump with no countable bytes still advances by one, so the loop cannot stall. At 0x401000
    // a count of 5 leads to 0x401005, a count of 0 to 0x401001.
    uint32_t next = address + (length ? length : 1);
    // The sum wraps at 32 bits: 0xFFFFFFFE plus 3 gives 1, which is below address. The instruction
    // just decoded is already counted and kept.
    if (next < address) return; // the end of the address space
    address = next;
  } while (run->count < capacity && address < end);
}

void Execute(void* context) {
  auto* call = static_cast<HostCall*>(context);
  switch (call->kind) {
  case HostCall::FindModule:
    call->result = reinterpret_cast<uintptr_t>(HostFindModule(call->address));
    break;
  case HostCall::ReadMemory:
    call->result = HostReadMemory(call->buffer, call->address, call->size, call->mode);
    break;
  case HostCall::DisassembleRun:
    DisassembleRun(call->address, call->end, call->size, static_cast<HostRun*>(call->buffer));
    break;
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
  // Executed in place there is no guard here, so a fault reaches the caller's own guard directly,
  // as the forwarded one does on the other path.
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

void StartHostCalls() {
  g_uiThread = GetCurrentThreadId();
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = CallWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  g_callWindow = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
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

// Hands back the host's own record, not a copy, so its contents remain under the host's control
// after the call.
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

void CallDisassembleRun(uint32_t address, uint32_t end, uint32_t capacity, HostRun* run) {
  HostCall call = {};
  call.kind = HostCall::DisassembleRun;
  call.address = address;
  call.end = end;
  // A larger request is cut to kCapacity; the caller learns from run->count how many instructions
  // it got.
  call.size = capacity < HostRun::kCapacity ? capacity : HostRun::kCapacity;
  call.buffer = run;
  Run(call);
}
