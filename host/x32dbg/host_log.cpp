#include "host/x32dbg/host_log.h"

#include <windows.h>

#include "host/x32dbg/x32dbg_abi.h"

namespace {

constexpr int kLineCapacity = 2048;

} // namespace

void PutHostLogLine(const char* text) {
  wchar_t wide[kLineCapacity];
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kLineCapacity);
  if (length == 0) { // too long: what fits, terminated
    wide[kLineCapacity - 1] = L'\0';
    length = MultiByteToWideChar(CP_ACP, 0, text, kLineCapacity - 1, wide, kLineCapacity - 1) + 1;
    wide[length - 1] = L'\0';
  }
  for (int i = 0; i < length; ++i)
    if (wide[i] == L'\r' || wide[i] == L'\n') wide[i] = L' ';
  // Room for each UTF-16 unit as three bytes, the line break and the terminator.
  char line[kLineCapacity * 3 + 2];
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, line, sizeof line - 1, nullptr, nullptr);
  if (size == 0) return;
  line[size - 1] = '\n';
  line[size] = '\0';
  _plugin_logputs(line);
}
