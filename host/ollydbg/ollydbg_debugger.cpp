#include "host/ollydbg/ollydbg_debugger.h"

#include <cstring>

#include "host/ollydbg/host_calls.h"

namespace {

// The host's reads keep the bytes under its own breakpoints as the debuggee has them.
constexpr int kReadMode = host_abi::kReadSkipBreakpoints;
// The host keeps its own breakpoints and analysis right, and shows no box of its own.
constexpr int kWriteMode = host_abi::kWriteRestore | host_abi::kWriteSilent | host_abi::kWriteDropAnalysis;

static_assert(sizeof InstructionText::dump == host_abi::kDisasmTextSize, "the record's texts copy whole");

// Whether the range [address, address + size) lies below 2^32, where the host's 32 bits say it.
bool Fits(uint64_t address, uint64_t size) { return address <= UINT32_MAX && size <= 0x100000000ull - address; }

void CopyText(char (&to)[host_abi::kDisasmTextSize], const host_abi::DisasmRecord& record, size_t offset) {
  std::memcpy(to, record.bytes + offset, sizeof to);
}

} // namespace

bool OllyDbgDebugger::FindModule(uint64_t address, DebuggerModule* out) {
  *out = DebuggerModule{};
  HostModule record;
  if (address > UINT32_MAX || !CallFindModule(static_cast<uint32_t>(address), &record)) return false;
  out->base = record.base;
  out->size = record.size;
  std::memcpy(out->path, record.path, sizeof out->path);
  return true;
}

uint64_t OllyDbgDebugger::ReadMemory(void* out, uint64_t address, uint64_t size) {
  if (!Fits(address, size)) return 0;
  return CallReadMemory(out, static_cast<uint32_t>(address), static_cast<uint32_t>(size), kReadMode);
}

uint64_t OllyDbgDebugger::WriteMemory(const void* bytes, uint64_t address, uint64_t size) {
  if (!Fits(address, size)) return 0;
  return CallWriteMemory(bytes, static_cast<uint32_t>(address), static_cast<uint32_t>(size), kWriteMode);
}

void* OllyDbgDebugger::ProcessHandle() {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(CallGetValue(host_abi::kValueProcessHandle)));
}

uint32_t OllyDbgDebugger::ProcessId() { return CallGetValue(host_abi::kValueProcessId); }

bool OllyDbgDebugger::Paused() { return CallGetStatus() == host_abi::kStatusStopped; }

uint32_t OllyDbgDebugger::Disassemble(const uint8_t* bytes, uint32_t size, uint64_t address, InstructionText* out) {
  *out = InstructionText{};
  if (address > UINT32_MAX) return 0;
  host_abi::DisasmRecord record = {};
  const uint32_t length = CallDisasm(bytes, size, static_cast<uint32_t>(address), &record, host_abi::kDisasmFull);
  CopyText(out->dump, record, host_abi::kDumpOffset);
  CopyText(out->result, record, host_abi::kResultOffset);
  CopyText(out->comment, record, host_abi::kCommentOffset);
  return length;
}

uint32_t OllyDbgDebugger::InstructionLength(const uint8_t* bytes, uint32_t size, uint64_t address) {
  if (address > UINT32_MAX) return 0;
  host_abi::DisasmRecord record;
  return CallDisasm(bytes, size, static_cast<uint32_t>(address), &record, host_abi::kDisasmLength);
}

void OllyDbgDebugger::Log(uint64_t address, bool highlighted, const char* text) {
  // An address the host cannot say is shown as none rather than as another.
  CallAddToList(address > UINT32_MAX ? 0 : static_cast<uint32_t>(address), highlighted ? 1 : 0, text);
}

void OllyDbgDebugger::RunOnHostThread(void (*body)(void*), void* context) { RunOnUiThread(body, context); }

void OllyDbgDebugger::ServeSentCalls() { ServeHostCalls(); }
