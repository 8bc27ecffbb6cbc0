/* A DLL of the project's own that imports from zlib1copy.dll, the copy of zlib1.dll the debuggee
   loads before it: its import slot leads into the copy, whatever its file holds later. */
extern const char* zlibVersion(void);

const char* ZimportVersion(void) { return zlibVersion(); }
