#include "fault_watch.h"

#include <algorithm>

namespace standin {
namespace {

constexpr DWORD kErrorSeverity = 0xC0000000;

} // namespace

FaultWatch* FaultWatch::live_ = nullptr;

FaultWatch::FaultWatch() {
  live_ = this;
  handler_ = AddVectoredExceptionHandler(1, &FaultWatch::Record);
}

FaultWatch::~FaultWatch() {
  RemoveVectoredExceptionHandler(handler_);
  live_ = nullptr;
}

LONG CALLBACK FaultWatch::Record(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& raised = *exception->ExceptionRecord;
  FaultWatch* watch = live_;
  if (watch != nullptr && (raised.ExceptionCode & kErrorSeverity) == kErrorSeverity) {
    size_t slot = watch->count_++;
    if (slot < watch->faults_.size()) {
      watch->faults_[slot] = {raised.ExceptionCode,
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raised.ExceptionAddress)),
                              GetCurrentThreadId()};
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::vector<Fault> FaultWatch::Faults() const {
  size_t count = std::min(count_.load(), faults_.size());
  return std::vector<Fault>(faults_.begin(), faults_.begin() + count);
}

} // namespace standin
