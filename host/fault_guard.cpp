#include "host/fault_guard.h"

#include <windows.h>

namespace {

// Carries the original code and address of a forwarded fault.
constexpr DWORD kForwardedFault = 0xE0445701;

#ifdef _WIN64
// x64 keeps no chain of handlers on the stack: a frame's handler is named in the unwind data of
// its function. GuardedCall is such a function, so a fault reaches GuardHandler only after every
// handler inside the guarded call has had it, as on x86; the handler then unwinds the stack to
// GuardResume, where GuardedCall returns 0. The thread's innermost guard is kept in a TLS slot;
// nested guards' frames are met innermost first.
struct Guard {
  Guard* outer;
  GuardFault* fault;
};

const DWORD g_innermost = TlsAlloc();

// Windows XP's system DLLs, which the 32-bit plug-in is held to, have no RtlUnwindEx.
const auto g_unwind = reinterpret_cast<decltype(&RtlUnwindEx)>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlUnwindEx")));

extern "C" int GuardedCall(void (*body)(void*), void* context);
extern "C" char GuardResume[];
asm(R"(
  .text
  .globl GuardedCall
  .def GuardedCall; .scl 2; .type 32; .endef
  .seh_proc GuardedCall
GuardedCall:
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  .seh_handler GuardHandler, @except
  movq %rcx, %rax
  movq %rdx, %rcx
  callq *%rax
  movl $1, %eax
  .globl GuardResume
GuardResume:
  addq $40, %rsp
  ret
  .seh_endproc
)");

extern "C" EXCEPTION_DISPOSITION GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                              DISPATCHER_CONTEXT* dispatcher) {
  auto* guard = static_cast<Guard*>(TlsGetValue(g_innermost));
  if (guard == nullptr || g_unwind == nullptr || (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)))
    return ExceptionContinueSearch;
  if (record->ExceptionCode == kForwardedFault && record->NumberParameters >= 2) {
    guard->fault->code = static_cast<uint32_t>(record->ExceptionInformation[0]);
    guard->fault->address = record->ExceptionInformation[1];
  } else {
    guard->fault->code = record->ExceptionCode;
    guard->fault->address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  }
  TlsSetValue(g_innermost, guard->outer);
  g_unwind(frame, GuardResume, record, nullptr, context, dispatcher->HistoryTable);
  return ExceptionContinueSearch; // not reached
}

} // namespace

bool RunGuarded(void (*body)(void*), void* context, GuardFault* fault) {
  Guard guard{static_cast<Guard*>(TlsGetValue(g_innermost)), fault};
  TlsSetValue(g_innermost, &guard);
  const bool returned = GuardedCall(body, context) != 0;
  TlsSetValue(g_innermost, guard.outer);
  return returned;
}

#else
// An exception registration record on the guarded call's stack; the handler finds the rest of the
// guard behind the two fields the system walks.
struct Registration {
  Registration* previous;
  void* handler;
  GuardFault* fault;
  void* resume[5]; // __builtin_setjmp context
};

Registration* ReadChainHead() {
  Registration* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void WriteChainHead(Registration* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* registration = static_cast<Registration*>(frame);
  if (record->ExceptionCode == kForwardedFault && record->NumberParameters >= 2) {
    registration->fault->code = static_cast<uint32_t>(record->ExceptionInformation[0]);
    registration->fault->address = static_cast<uint32_t>(record->ExceptionInformation[1]);
  } else {
    registration->fault->code = record->ExceptionCode;
    registration->fault->address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  }
  // Drop the dispatcher's frames and every registration made inside the guarded call.
  WriteChainHead(registration->previous);
  __builtin_longjmp(registration->resume, 1);
}

} // namespace

bool RunGuarded(void (*body)(void*), void* context, GuardFault* fault) {
  Registration registration;
  registration.previous = ReadChainHead();
  registration.handler = reinterpret_cast<void*>(&GuardHandler);
  registration.fault = fault;
  if (__builtin_setjmp(registration.resume)) return false;
  WriteChainHead(&registration);
  body(context);
  WriteChainHead(registration.previous);
  return true;
}

#endif

void RaiseForwardedFault(const GuardFault& fault) {
  const ULONG_PTR information[2] = {fault.code, fault.address};
  RaiseException(kForwardedFault, EXCEPTION_NONCONTINUABLE, 2, information);
  __builtin_unreachable();
}
