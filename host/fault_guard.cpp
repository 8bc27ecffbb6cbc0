#include "host/fault_guard.h"

#include <windows.h>

namespace {

// Carries the original code and address of a forwarded fault.
constexpr DWORD kForwardedFault = 0xE0445701;

#ifdef _WIN64
// x64 has no frame chain to join: a vectored handler, there while the plug-in is, ends the faulting
// thread's innermost guard. Only errors end it; the system's notices pass on.
struct Guard {
  Guard* outer;
  GuardFault* fault;
  void* resume[5]; // __builtin_setjmp context
};

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info);

struct GuardHandlerRegistration {
  DWORD slot = TlsAlloc(); // this thread's innermost guard
  void* handler = AddVectoredExceptionHandler(1, GuardHandler);
  ~GuardHandlerRegistration() {
    RemoveVectoredExceptionHandler(handler);
    TlsFree(slot);
  }
} g_guards;

LONG CALLBACK GuardHandler(EXCEPTION_POINTERS* info) {
  auto* guard = static_cast<Guard*>(TlsGetValue(g_guards.slot));
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (guard == nullptr || (record->ExceptionCode & 0xC0000000) != 0xC0000000) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == kForwardedFault && record->NumberParameters >= 2) {
    guard->fault->code = static_cast<uint32_t>(record->ExceptionInformation[0]);
    guard->fault->address = static_cast<uint32_t>(record->ExceptionInformation[1]);
  } else {
    guard->fault->code = record->ExceptionCode;
    guard->fault->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->ExceptionAddress));
  }
  TlsSetValue(g_guards.slot, guard->outer);
  __builtin_longjmp(guard->resume, 1);
}

} // namespace

bool RunGuarded(void (*body)(void*), void* context, GuardFault* fault) {
  Guard guard;
  guard.outer = static_cast<Guard*>(TlsGetValue(g_guards.slot));
  guard.fault = fault;
  if (__builtin_setjmp(guard.resume)) return false;
  TlsSetValue(g_guards.slot, &guard);
  body(context);
  TlsSetValue(g_guards.slot, guard.outer);
  return true;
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
