#include "host/x32dbg/findings_view.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host/x32dbg/x32dbg_abi.h"

namespace {

constexpr char kTitle[] = "Driftwarden";
constexpr int kKindSize = 16;

struct Column {
  int width;
  const char* title;
};
constexpr Column kColumns[] = {{70, "Address"}, {60, "Kind"}, {110, "Module"}, {700, "Finding"}};

CRITICAL_SECTION g_lock;
bool g_lockMade = false; // at initialisation, before any scan
bool g_opened = false;
int g_rows = 0;

void OpenView() {
  GuiReferenceInitialize(kTitle);
  for (const Column& column : kColumns) GuiReferenceAddColumn(column.width, column.title);
  g_opened = true;
}

// A line's first word names its kind ("Hook - ...", "Iat - ..."); a module's own line opens
// with its pid.
void KindOf(const char* line, char (&kind)[kKindSize]) {
  if (line[0] == '[') {
    std::snprintf(kind, sizeof kind, "%s", "Module");
    return;
  }
  size_t length = std::strcspn(line, " ");
  if (length >= sizeof kind) length = sizeof kind - 1;
  std::memcpy(kind, line, length);
  kind[length] = '\0';
}

} // namespace

void InitFindingsView() {
  InitializeCriticalSection(&g_lock);
  g_lockMade = true;
}

void StartFindingsView() {
  if (!g_lockMade) return;
  EnterCriticalSection(&g_lock);
  g_opened = false;
  g_rows = 0;
  LeaveCriticalSection(&g_lock);
}

void AddFindingRow(uint64_t address, const char* module, const char* line) {
  if (!g_lockMade) return;
  EnterCriticalSection(&g_lock);
  if (!g_opened) OpenView();
  // As wide as the debugger writes its addresses: 8 digits in x32dbg, 16 in x64dbg.
  char addressText[24];
  std::snprintf(addressText, sizeof addressText, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(address));
  char kind[kKindSize];
  KindOf(line, kind);
  GuiReferenceSetRowCount(g_rows + 1);
  GuiReferenceSetCellContent(g_rows, 0, addressText);
  GuiReferenceSetCellContent(g_rows, 1, kind);
  GuiReferenceSetCellContent(g_rows, 2, module);
  GuiReferenceSetCellContent(g_rows, 3, line);
  GuiReferenceReloadData();
  ++g_rows;
  LeaveCriticalSection(&g_lock);
}

int FindingRows() {
  if (!g_lockMade) return 0;
  EnterCriticalSection(&g_lock);
  const int rows = g_rows;
  LeaveCriticalSection(&g_lock);
  return rows;
}
