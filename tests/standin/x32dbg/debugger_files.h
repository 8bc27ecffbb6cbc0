// What the stand-in is called and loads by its own width: x32dbg in a 32-bit build, x64dbg in a
// 64-bit one, as the debugger it stands in for ships one program of each width.
#pragma once

namespace standin {
#ifdef _WIN64
constexpr char kDebuggerName[] = "x64dbg";
constexpr char kDebuggerDll[] = "x64dbg.dll";
constexpr char kBridgeDll[] = "x64bridge.dll";
constexpr char kPluginFile[] = "plugins\\Driftwarden.dp64";
#else
constexpr char kDebuggerName[] = "x32dbg";
constexpr char kDebuggerDll[] = "x32dbg.dll";
constexpr char kBridgeDll[] = "x32bridge.dll";
constexpr char kPluginFile[] = "plugins\\Driftwarden.dp32";
#endif
} // namespace standin
