// A DLL with one import that Windows XP lacks: what the XP import check has to catch.
#define _WIN32_WINNT 0x0600
#include <windows.h>

extern "C" __declspec(dllexport) ULONGLONG MillisecondsSinceStart() { return GetTickCount64(); }
