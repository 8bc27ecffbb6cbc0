// Writing the file's bytes back over what a hook search found, as the user asked with "Restore":
// only while the debuggee is paused, and only once the user has said yes.
#pragma once

#include <cstdint>

#include "core/restore/restore_plan.h"
#include "scan/scan_screen.h"

class ScanSession;

// Whether the debuggee is paused; when it is not, a box on screen says so.
bool DebuggeePausedFor(ScanScreen& screen);

// Asks once, in a box on screen, whether to write the plan back (a box says so when the
// search found nothing); on yes, and with the debuggee still paused, writes each place through the
// host with its line and record, and the closing line.
// A plan that could not be allocated (null) gets its log line and nothing more. The session that
// searched names the modules in the records.
void OfferRestore(ScanScreen& screen, ScanSession& session, uint32_t pid, const RestorePlan* plan);
