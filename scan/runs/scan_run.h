// A scan as the user starts it from the dialog: its modules compared in one session, then, for a
// restore, the offer to write back what the hook search found, then what of its lines and records
// could not be written (TellNotWritten), then the box that says it is done. No box is shown once
// the debugger is closing.
#pragma once

#include <cstdint>

#include "core/base/scan_mode.h"
#include "scan/debuggee/module_list.h"
#include "scan/scan_screen.h"

struct ScanRequest {
  uint32_t pid;
  ScanMode mode; // ScanMode::Hook or ScanMode::Xor
  bool restore;  // a hook search whose findings the user is then offered to write back
};

// The dialog's thread. The module loaded at base, found in modules (the press's list of the
// debuggee's modules, which the scan then takes as its own); a hook search's bar then stands at 100.
void ScanModule(const ScanRequest& request, const ModuleList& modules, uint64_t base, ScanScreen& screen);

// The thread of a module's scan. The module whose lower-cased path holds text (lower case), in a
// module snapshot taken now, after the line that says what was looked for and what was found.
// False, nothing scanned, when none holds it.
bool ScanNamedModule(const ScanRequest& request, const char* text, ScanScreen& screen);

// A worker's thread. Every module of modules (the press's list) in turn, each shown as "[k/count] path" on the
// status line and, for a hook search, with the bar at k + 1 as it starts; after the last, a hook
// search's walk of the debuggee's memory and its Summary line. Nothing at all when no snapshot could
// be taken.
void ScanEveryModule(const ScanRequest& request, const ModuleList& modules, ScanScreen& screen);
