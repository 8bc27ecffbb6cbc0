// Records every error exception raised in the host process, before any handler sees it. Wine
// swallows faults in window procedures, and a test may need the exact address a fault was raised
// at (the plug-in's guard logs it).
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <vector>

#include "standin_host.h"

namespace standin {

class FaultWatch {
public:
  FaultWatch();
  ~FaultWatch();
  FaultWatch(const FaultWatch&) = delete;
  FaultWatch& operator=(const FaultWatch&) = delete;

  std::vector<Fault> Faults() const;

private:
  static LONG CALLBACK Record(EXCEPTION_POINTERS* exception);
  static FaultWatch* live_;

  // Filled by the faulting thread itself, so no lock and no allocation; faults past the last
  // slot are dropped. Read once the faults are over.
  std::array<Fault, 64> faults_{};
  std::atomic<size_t> count_{0};
  void* handler_;
};

} // namespace standin
