/* A DLL for the debuggee to map by hand, as an injector does: code that reads its own data (a
   relocation), calls kernel32 (an import) and is reached through its export directory. Built
   without the C runtime, so its entry point is DllMain itself and mapping it needs nothing else. */
#include <windows.h>

static const char kWord[] = "handmap";
static volatile LONG g_attached;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) g_attached = 1;
  return TRUE;
}

/* a + b, once DllMain has run. */
__attribute__((noinline)) int HandmapAdd(int a, int b) { return a + b + lstrlenA(kWord) - 7 + (g_attached ? 0 : 1000); }
