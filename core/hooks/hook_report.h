// The hook search's explanation of one module: after the Diff findings, one Hook finding per patch
// (where it lies, how many bytes changed, what it does and where it leads) and the Zero finding.
// The caller runs it after the module's Diff findings and before the outcome that ends the
// comparison; it runs on the walk's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/debuggee_memory.h"
#include "core/base/destination_namer.h"
#include "core/base/finding_sink.h"
#include "core/base/instruction_start.h"
#include "core/hooks/hook_decode.h"
#include "core/hooks/hook_follow.h"
#include "core/tables/code_name.h"
#include "core/tables/export_table.h"
#include "core/walks/changed_bytes.h"
#include "core/walks/hook_walk.h"

// The module searched, as the Hook lines name it.
struct SearchedModule {
  const char* name = "";                // e.g. "zlib1.dll"; must outlive the report
  uint64_t base = 0;                    // where it is loaded
  const ExportTable* exports = nullptr; // from its file; null for none
  SectionSpan section;                  // RVAs of the section compared (FindSectionSpan)
};

// Hook findings a module gets for patches without a Diff line (each of their changed bytes has a
// 0 on one side), so code wiped with scattered zeros cannot flood the log.
constexpr uint32_t kMaxPatchesWithoutDiff = 64;

class HookReport {
public:
  // module.exports, debuggee and namer must outlive the report.
  HookReport(const SearchedModule& module, DebuggeeMemory& debuggee, DestinationNamer& namer)
      : module_(module), debuggee_(debuggee), namer_(namer) {}

  // The section the next stretch lies in, for the naming (a module compares several).
  void InSection(SectionSpan section) { module_.section = section; }

  // Writes into findings a Hook finding for each patch of one stretch, ascending: those of the
  // walk's Diff places (GroupPatches) and those no Diff line lists (PatchesWithoutDiff, up to
  // where the walk reached; at most kMaxPatchesWithoutDiff of them in the module, the rest
  // counted), and counts its zero places for WriteZeroPlaces. Per patch: the first changed
  // byte's instruction starts where decoding forward from the nearest boundary below it (the
  // nearest code export of the section inside the stretch, or the end of the previous patch's
  // last Diff place's instruction, whichever is nearer) leads, host.Disassemble giving the
  // lengths; without a boundary, or past the bounds of FindInstructionStart, at the changed byte
  // itself. Its bytes in the memory copy (up to 16; read from the debuggee where the copy ends
  // before them) give kind and destination (DecodeHook); where they give none of its kinds, the
  // patch is followed from there to its end (FollowHook, reading the copy where it holds the
  // bytes). The
  // function is named from module.exports at the changed byte (at F for a hot patch).
  void Explain(const ScanPlan& plan, ByteView file, ByteView memory, const HookWalkResult& walk, WalkHost& host,
               FindingSink& findings);

  // The one Zero finding of the module's stretches, when they have zero places, with the count
  // of patches without a Diff line that got no Hook line.
  void WriteZeroPlaces(FindingSink& findings);

  // What Explain found, for the all-modules summary.
  uint32_t hooks = 0;   // Hook findings written
  uint32_t outside = 0; // of them, destinations no module holds
  bool changed = false; // a Diff place or a zero place

private:
  // The stretch's patches of both kinds into patches, ascending; returns their count.
  uint32_t GatherPatches(const ScanPlan& plan, ByteView file, ByteView memory, const HookWalkResult& walk,
                         Patch* patches);
  // Where the instruction of the changed byte at address starts; previous: the patch before, or null.
  uint64_t InstructionStart(const ScanPlan& plan, const Patch* previous, uint64_t address,
                            InstructionLengths& lengths) const;
  // The kind and destination of the instruction at start, inside the stretch.
  HookDecode DecodeAt(const ScanPlan& plan, ByteView memory, uint64_t start);
  // The walk from start up to the patch's end, when its first instruction decodes as none of
  // DecodeHook's kinds.
  FollowedHook Follow(const ScanPlan& plan, ByteView memory, uint64_t start, const Patch& patch);
  void WriteHook(const ScanPlan& plan, ByteView file, ByteView memory, const Patch& patch, const HookDecode& decode,
                 const FollowedHook& followed, FindingSink& findings);
  // Counts the stretch's zero places for WriteZeroPlaces.
  void AddZeroPlaces(const ScanPlan& plan, ByteView file, ByteView memory);

  SearchedModule module_;
  uint32_t zeroCount_ = 0;
  uint64_t firstZero_ = 0;       // address of the first zero place
  uint32_t withoutDiff_ = 0;     // Hook findings of patches without a Diff line
  uint32_t withoutDiffMore_ = 0; // such patches beyond kMaxPatchesWithoutDiff
  DebuggeeMemory& debuggee_;
  DestinationNamer& namer_;
};
