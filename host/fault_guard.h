// A structured-exception guard built by hand (GCC for Windows has no __try/__except).
#pragma once

#include <cstdint>

struct GuardFault {
  uint32_t code;
  uint64_t address;
};

// Runs body(context). Returns true when it returned normally; false when an exception reached the
// guard, with its code and address in *fault. The guard can be entered again at once.
bool RunGuarded(void (*body)(void*), void* context, GuardFault* fault);

// Raises, on this thread, a fault that happened elsewhere (on the thread that ran a host call for
// us), so the innermost guard reports the original code and address.
[[noreturn]] void RaiseForwardedFault(const GuardFault& fault);
