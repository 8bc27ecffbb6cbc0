#include "host/x32dbg/x32dbg_debugger.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/x32dbg/findings_view.h"
#include "host/x32dbg/host_log.h"
#include "host/x32dbg/x32dbg_abi.h"

namespace {

using x32dbg_abi::duint;

constexpr duint kPageSize = 0x1000;
constexpr duint kTop = ~duint{0};

// Whether the address and size can be said in the debugger's own width.
bool Fits(uint64_t address, uint64_t size) { return address <= kTop && size <= kTop - address; }

// The debugger's value of a module function (mod.base, mod.size) at address; 0 for none.
duint ModuleValue(const char* function, duint address) {
  char expression[48];
  std::snprintf(expression, sizeof expression, "%s(0x%llX)", function, static_cast<unsigned long long>(address));
  return DbgValFromString(expression);
}

// The process's own list names the module at a base: the debugger's services give no path. Taken
// at run time, since the 32-bit plug-in's imports are held to Windows XP's; the debugger needs
// Windows 7 or later, whose kernel32 has it.
using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);
const auto g_moduleFileName = reinterpret_cast<ModuleFileNameFn>(
    reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "K32GetModuleFileNameExA")));

// The path of the module at base; "" when the system names none.
void ListedPath(duint base, char (&path)[kPathSize]) {
  path[0] = '\0';
  if (g_moduleFileName == nullptr) return;
  const DWORD length = g_moduleFileName(DbgGetProcessHandle(), reinterpret_cast<HMODULE>(base), path, sizeof path);
  path[length < sizeof path ? length : sizeof path - 1] = '\0';
}

// The debugger's read first, which hides its own breakpoints; where it has no map of the memory yet
// (a DLL loaded while the debuggee ran, for about a second after it paused), the process's own.
bool ReadPart(duint address, uint8_t* out, duint size) {
  if (DbgMemRead(address, out, size)) return true;
  SIZE_T read = 0;
  return ReadProcessMemory(DbgGetProcessHandle(), reinterpret_cast<void*>(address), out, size, &read) && read == size;
}

// Calls part(address, bytes, size) a page at a time while it succeeds: the bytes it did.
template <typename Part, typename Bytes>
duint ByPages(duint address, Bytes* bytes, duint size, Part part) {
  duint done = 0;
  while (done < size) {
    const duint at = address + done;
    const duint pageLeft = kPageSize - (at % kPageSize);
    const duint want = size - done < pageLeft ? size - done : pageLeft;
    if (!part(at, bytes + done, want)) break;
    done += want;
  }
  return done;
}

void WriteHex(const uint8_t* bytes, uint32_t length, char (&dump)[sizeof InstructionText::dump]) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < length && 2 * i + 2 < sizeof dump; ++i) {
    dump[2 * i] = kDigits[bytes[i] >> 4];
    dump[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
}

} // namespace

bool X32dbgDebugger::FindModule(uint64_t address, DebuggerModule* out) {
  *out = DebuggerModule{};
  if (!Fits(address, 0)) return false;
  const duint base = ModuleValue("mod.base", static_cast<duint>(address));
  if (base == 0) return false;
  out->base = base;
  out->size = ModuleValue("mod.size", base);
  ListedPath(base, out->path);
  return true;
}

uint64_t X32dbgDebugger::ReadMemory(void* out, uint64_t address, uint64_t size) {
  if (!Fits(address, size)) return 0;
  return ByPages(static_cast<duint>(address), static_cast<uint8_t*>(out), static_cast<duint>(size), ReadPart);
}

uint64_t X32dbgDebugger::WriteMemory(const void* bytes, uint64_t address, uint64_t size) {
  if (!Fits(address, size)) return 0;
  return ByPages(static_cast<duint>(address), static_cast<const uint8_t*>(bytes), static_cast<duint>(size),
                 [](duint at, const uint8_t* part, duint length) { return DbgMemWrite(at, part, length); });
}

void* X32dbgDebugger::ProcessHandle() { return DbgIsDebugging() ? DbgGetProcessHandle() : nullptr; }

uint32_t X32dbgDebugger::ProcessId() { return DbgIsDebugging() ? DbgGetProcessId() : 0; }

bool X32dbgDebugger::Paused() { return DbgIsDebugging() && !DbgIsRunning(); }

// The debugger disassembles the debuggee where it stands; the dump is made of the bytes handed
// over, as long as its instruction.
uint32_t X32dbgDebugger::Disassemble(const uint8_t* bytes, uint32_t size, uint64_t address, InstructionText* out) {
  *out = InstructionText{};
  if (!Fits(address, 0)) return 0;
  x32dbg_abi::InstructionRecord record = {};
  DbgDisasmAt(static_cast<duint>(address), &record);
  int32_t length = 0;
  std::memcpy(&length, record.bytes + x32dbg_abi::kInstructionLengthOffset, sizeof length);
  if (length <= 0) return 0;
  const uint32_t taken = static_cast<uint32_t>(length) < size ? static_cast<uint32_t>(length) : size;
  std::memcpy(out->result, record.bytes, x32dbg_abi::kInstructionTextSize);
  out->result[x32dbg_abi::kInstructionTextSize - 1] = '\0';
  WriteHex(bytes, taken, out->dump);
  return taken;
}

// Its disassembler has no mode that gives the length alone.
uint32_t X32dbgDebugger::InstructionLength(const uint8_t* bytes, uint32_t size, uint64_t address) {
  InstructionText text;
  return Disassemble(bytes, size, address, &text);
}

void X32dbgDebugger::Log(uint64_t address, bool, const char* text) {
  // An address the host cannot say is shown as none rather than as another.
  if (address == 0 || !Fits(address, 0)) return PutHostLogLine(text);
  DebuggerModule module;
  const char* name = "";
  if (FindModule(address, &module)) {
    const char* slash = std::strrchr(module.path, '\\');
    name = slash != nullptr ? slash + 1 : module.path;
  }
  AddFindingRow(address, name, text);
}

// Any thread may call the debugger: the body runs here, its faults raised where they happen.
void X32dbgDebugger::RunOnHostThread(void (*body)(void*), void* context) { body(context); }

void X32dbgDebugger::ServeSentCalls() {}
