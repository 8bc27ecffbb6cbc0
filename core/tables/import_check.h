// The import address table check: each IAT slot the module file's import directory lists is read
// from the debuggee and compared with where the loader put it, the named export of the named
// module, forwarders followed. A slot that leads elsewhere is a hook. Delay-load slots are filled
// by the module itself, later, and are not looked at. Where the named module is not loaded under
// that name (an API set, a module loaded under another name) the loader's choice cannot be
// retraced, and a slot that leads to an export of the same name (or ordinal) in a loaded module
// is taken as bound.
#pragma once

#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/base/destination_namer.h"
#include "core/base/finding_sink.h"
#include "core/base/walk_host.h"
#include "core/pe/image_bytes.h"
#include "core/pe/pe_headers.h"
#include "core/tables/export_resolution.h"
#include "core/tables/import_directory.h"

enum class SlotVerdict {
  Bound,      // where the loader puts it
  Redirected, // somewhere else: a hook
  NotChecked, // reason says why it could not be told
};

struct SlotCheck {
  SlotVerdict verdict = SlotVerdict::NotChecked;
  ResolveStatus reason = ResolveStatus::Found; // NotChecked: never Found or ModuleNotLoaded
  bool hasExpected = false;                    // Redirected to where the loader would not put it: where it would
  uint64_t expected = 0;
};

// Lines of slots a module gets (leading elsewhere or not checked); one more line counts the rest
// of each kind, so a table rewritten as a whole can neither flood the log nor stall the scan.
constexpr uint32_t kMaxIatLines = 64;

// The query the loader makes for slot.
ExportQuery QueryOf(const ImportSlot& slot);

// Whether value, read from a slot that imports query from the module named module, is where the
// loader puts it. A module loaded more than once under the name (side-by-side versions) counts
// as bound when any of them gives value. Where no module of the name is loaded, value must lead
// to an export that answers query; when the module it leads into has no export table, the slot
// cannot be checked (never redirected: nothing says where it should lead).
SlotCheck CheckSlot(const ModuleSet& set, const char* module, const ExportQuery& query, uint64_t value);

// Checks every slot of the module loaded at base (file: FileImageBytes over its file; headers
// read from it; base + headers.sizeOfImage within the address space; name: its file name, for the lines) against
// the loaded modules set, reading the slots from memory 256 at a time. Writes into findings one
// Iat finding per redirected slot (destination named by namer, counted in *counts) and per slot
// that cannot be checked, at most kMaxIatLines of both, then one for the redirected slots beyond
// them ("Iat - manyslots.dll: 65472 more slots lead elsewhere", counted as unlisted) and one for
// those not checked ("Iat - app.exe: 3 more slots not checked"); and one per import module that
// cannot be wholly checked (a status of ReadImportModule, its export table unreadable, its slots
// unreadable in memory). Whatever cannot be checked is counted as notChecked. Of host, only
// StopRequested is used. Returns false when host.StopRequested() turned true: the check then ends
// quietly.
bool CheckImports(const ImageBytes& file, const PeHeaders& headers, const char* name, uint64_t base,
                  const ModuleSet& set, DebuggeeMemory& memory, DestinationNamer& namer, WalkHost& host,
                  FindingSink& findings, TableCounts* counts);
