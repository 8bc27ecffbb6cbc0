// The six host services, exported by ordinal (host_exports.def); each serves the live Host.
#include <cstdarg>
#include <cstdio>

#include "debuggee_process.h"
#include "standin_host.h"

using standin::Host;

namespace {

constexpr int kStatusStopped = 1; // any non-zero status means "a process is being debugged"
constexpr size_t kLogLineSize = 256;

} // namespace

extern "C" int HostAddToList(uint32_t address, int highlight, const char* format, ...) {
  Host* host = Host::live_;
  if (host == nullptr) return 0;
  char text[kLogLineSize];
  va_list values;
  va_start(values, format);
  std::vsnprintf(text, sizeof text, format, values);
  va_end(values);
  std::lock_guard<std::mutex> hold(host->lock_);
  host->hostLog_.push_back({address, highlight, text});
  return 0;
}

extern "C" int HostGetStatus(void) {
  Host* host = Host::live_;
  return host != nullptr && host->debuggee_ ? kStatusStopped : 0;
}

extern "C" uint32_t HostGetValue(int code) {
  Host* host = Host::live_;
  if (host == nullptr || !host->debuggee_ || code != host_abi::kValueProcessId) return 0;
  return host->debuggee_->ProcessId();
}

extern "C" void* HostFindModule(uint32_t) { return nullptr; }

extern "C" uint32_t HostReadMemory(void*, uint32_t, uint32_t, int) { return 0; }

extern "C" uint32_t HostDisasm(const uint8_t*, uint32_t, uint32_t, const uint8_t*, void*, int, uint32_t) {
  return 0;
}
