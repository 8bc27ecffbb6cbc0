// The restore's texts: the line of each place written back, the closing line, and the boxes'
// texts. Each writes a NUL-terminated text into out (capacity counts the NUL; cut to it, always
// terminated when capacity > 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/restore/restore_plan.h"

// Holds any restore line: at most kRestoreShownBytes of each side are shown.
constexpr size_t kRestoreLineSize = 512;
constexpr uint32_t kRestoreShownBytes = 32;

// "Restored - [0x63082350] 5 bytes: E9 5B 36 38 9D -> 55 89 E5 57 56" when written reaches
// length, else "Restore fail - [0x63082350] 5 bytes: E9 5B 36 38 9D -> 55 89 E5 57 56, the
// debugger wrote 3 of 5". "1 byte" for one; an import slot or export entry says so before its
// size ("[0x00402010] import slot, 4 bytes: ...", "export entry, "); beyond kRestoreShownBytes a
// side ends in " ...".
// When changed (the place no longer held the bytes before), "Restore fail - [0x63082350] 5 bytes:
// E9 5B 36 38 9D -> 55 89 E5 57 56, changed since the search, not written".
void FormatRestoreLine(char* out, size_t capacity, RestoreTarget target, uint64_t address, uint32_t length,
                       const uint8_t* before, const uint8_t* after, uint32_t written, bool changed = false);

// "Restore - 6 places, 19 bytes in 2 modules written, 0 failed", with ", 3 left out" when the
// plan had no room for some ("1 place", "1 byte", "1 module").
void FormatRestoreDoneLine(char* out, size_t capacity, const RestoreTotals& totals);

// "Write the file's bytes back over 6 changed places (19 bytes) in 2 modules?" ("1 changed
// place (1 byte) in 1 module"), with " 3 more places are left out." ("1 more place is") behind
// it when the plan had no room for some.
void FormatRestoreQuestion(char* out, size_t capacity, const RestoreCounts& counts);

// The box when the debuggee is not paused; nothing is written.
constexpr char kRestoreNotPaused[] = "The debuggee must be paused to restore.";
// The box when the hook search found nothing to write back.
constexpr char kRestoreNothingFound[] = "The hook search found no changed place to restore.";
