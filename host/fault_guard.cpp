#include "host/fault_guard.h"

#include <windows.h>

namespace {

// Carries the original code and address of a forwarded fault.
constexpr DWORD kForwardedFault = 0xE0445701;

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

void RaiseForwardedFault(const GuardFault& fault) {
  const ULONG_PTR information[2] = {fault.code, fault.address};
  RaiseException(kForwardedFault, EXCEPTION_NONCONTINUABLE, 2, information);
  __builtin_unreachable();
}
