#include "core/tables/import_check.h"

#include <algorithm>
#include <cstring>

#include "core/base/code_width.h"
#include "core/base/line_text.h"
#include "core/tables/table_lines.h"

namespace {

constexpr uint32_t kSlotsPerRead = 256;

// How sure a resolution is of where a slot belongs: a found export beats a module not loaded,
// which beats any failure.
int Certainty(ResolveStatus status) {
  if (status == ResolveStatus::Found) return 0;
  return status == ResolveStatus::ModuleNotLoaded ? 1 : 2;
}

// Where the loader's choice cannot be retraced: bound when value is the code of an export
// answering query in the loaded module that holds it; not checked when that module's export table
// cannot be read, for then nothing tells.
SlotCheck CheckSameExportAt(const ModuleSet& set, uint64_t value, const ExportQuery& query) {
  const uint32_t index = FindModuleAt(set, value);
  if (index == set.count) return {SlotVerdict::Redirected, ResolveStatus::ModuleNotLoaded};
  const ExportTable* table = set.exports->Get(index);
  if (table == nullptr) return {SlotVerdict::NotChecked, ResolveStatus::DestinationExportsUnreadable};
  const ExportEntry* entry = FindExport(*table, query);
  const bool same = entry != nullptr && !entry->forwarded && entry->rva == value - set.modules[index].base;
  return {same ? SlotVerdict::Bound : SlotVerdict::Redirected, ResolveStatus::ModuleNotLoaded};
}

// Found unless every module loaded under name lacks an export table: then no slot of it can be
// told, and the status says why.
ResolveStatus ExportsAvailable(const ModuleSet& set, const char* name) {
  uint32_t i = FindModuleByName(set, name, 0);
  if (i == set.count) return ResolveStatus::Found; // not loaded: the same-export rule needs other tables
  ResolveStatus why = ResolveStatus::ExportsUnreadable;
  for (; i < set.count; i = FindModuleByName(set, name, i + 1)) {
    if (set.exports->Get(i) != nullptr) return ResolveStatus::Found;
    if (set.exports->NotTheImage(i)) why = ResolveStatus::NotTheImage;
  }
  return why;
}

class ImportChecker {
public:
  ImportChecker(const ImageBytes& file, const char* name, uint64_t base, const ModuleSet& set, DebuggeeMemory& memory,
                DestinationNamer& namer, WalkHost& host, FindingSink& findings, TableCounts& counts)
      : file_(file),
        name_(name),
        base_(base),
        set_(set),
        memory_(memory),
        namer_(namer),
        host_(host),
        findings_(findings),
        counts_(counts) {}

  // False when a stop was requested.
  bool CheckModule(uint32_t index, const ImportModule& module) {
    if (module.slotCount == 0) return true;
    const ResolveStatus available = ExportsAvailable(set_, module.name);
    if (available != ResolveStatus::Found) {
      Problem(index, module.name, ResolveStatusText(available));
      return true;
    }
    for (uint32_t first = 0; first < module.slotCount; first += kSlotsPerRead) {
      if (host_.StopRequested()) return false;
      const uint32_t count = std::min(kSlotsPerRead, module.slotCount - first);
      const uint32_t size = module.slotSize;
      uint8_t values[8 * kSlotsPerRead];
      const uint64_t address = base_ + module.iatRva + uint64_t{size} * first;
      if (address + uint64_t{size} * count > AddressSpaceTop() || !memory_.Read(address, values, size * count)) {
        Problem(index, module.name, "import address table unreadable in memory");
        return true;
      }
      const ByteView view{values, size * count};
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t value = 0;
        view.ReadWord(size * i, size, &value); // the view holds every slot read
        CheckOne(module, first + i, value);
      }
    }
    return true;
  }

  void Problem(uint32_t index, const char* module, const char* reason) {
    ++counts_.notChecked;
    TableFinding finding;
    finding.function = module;
    finding.reason = reason;
    finding.import = index;
    findings_.Write(Finding::Iat(finding));
  }

  // The lines about the slots beyond the module's kMaxIatLines.
  void WriteUnlisted() {
    if (unlistedRedirected_ > 0) WholeTable(unlistedRedirected_, "lead elsewhere");
    if (unlistedNotChecked_ > 0) WholeTable(unlistedNotChecked_, "not checked");
  }

private:
  // "65472 more slots lead elsewhere"
  void WholeTable(uint32_t count, const char* what) {
    char reason[64];
    FormatCut(reason, sizeof reason, "%u more slots %s", count, what);
    TableFinding finding;
    finding.wholeTable = true;
    finding.function = name_;
    finding.reason = reason;
    findings_.Write(Finding::Iat(finding));
  }

  // Whether the slot gets a line: the first kMaxIatLines of the module do.
  bool Listed() {
    if (lines_ == kMaxIatLines) return false;
    ++lines_;
    return true;
  }

  void CheckOne(const ImportModule& module, uint32_t i, uint64_t value) {
    ImportSlot slot;
    const ImportStatus status = ReadImportSlot(file_, module, i, &slot);
    const uint64_t address = AddressPlus(base_, slot.rva);
    if (status != ImportStatus::Ok) return NotChecked(address, module, slot, ImportStatusText(status));
    const SlotCheck check = CheckSlot(set_, module.name, QueryOf(slot), value);
    if (check.verdict == SlotVerdict::Bound) return;
    if (check.verdict == SlotVerdict::NotChecked)
      return NotChecked(address, module, slot, ResolveStatusText(check.reason));
    if (!Listed()) {
      ++unlistedRedirected_;
      ++counts_.unlisted;
      return;
    }
    char destination[kMaxImageText];
    const bool outside = namer_.Describe(value, destination, sizeof destination) == DestinationPlace::Outside;
    if (outside) ++counts_.outside;
    ++counts_.found;
    TableFinding finding = Entry(address, module, slot);
    finding.hasDestination = true;
    finding.destination = value;
    finding.owner = destination;
    finding.outside = outside;
    finding.hasExpected = check.hasExpected;
    finding.expected = check.expected;
    findings_.Write(Finding::Iat(finding));
  }

  // Not a hook, yet shown at its slot like one.
  void NotChecked(uint64_t address, const ImportModule& module, const ImportSlot& slot, const char* reason) {
    ++counts_.notChecked;
    if (!Listed()) {
      ++unlistedNotChecked_;
      return;
    }
    TableFinding finding = Entry(address, module, slot);
    finding.reason = reason;
    findings_.Write(Finding::Iat(finding));
  }

  // The slot's part of its record; the name lives in function_ until the next slot.
  TableFinding Entry(uint64_t address, const ImportModule& module, const ImportSlot& slot) {
    FormatImportName(function_, sizeof function_, module.name, slot);
    TableFinding finding;
    finding.hasEntry = true;
    finding.address = address;
    finding.function = function_;
    return finding;
  }

  const ImageBytes& file_;
  const char* name_; // the module's own, for the lines about its slots as a whole
  uint64_t base_;
  const ModuleSet& set_;
  DebuggeeMemory& memory_;
  DestinationNamer& namer_;
  WalkHost& host_;
  FindingSink& findings_;
  TableCounts& counts_;
  char function_[kTableLineCapacity];
  uint32_t lines_ = 0; // slots listed
  uint32_t unlistedRedirected_ = 0;
  uint32_t unlistedNotChecked_ = 0;
};

} // namespace

ExportQuery QueryOf(const ImportSlot& slot) {
  ExportQuery query;
  query.byOrdinal = slot.byOrdinal;
  query.ordinal = slot.ordinal;
  query.hint = slot.hint;
  std::memcpy(query.name, slot.name, sizeof query.name);
  return query;
}

SlotCheck CheckSlot(const ModuleSet& set, const char* module, const ExportQuery& query, uint64_t value) {
  Resolution best;
  best.status = ResolveStatus::ModuleNotLoaded;
  best.last = query;
  bool any = false;
  for (uint32_t i = FindModuleByName(set, module, 0); i < set.count; i = FindModuleByName(set, module, i + 1)) {
    const Resolution r = ResolveExport(set, i, query);
    if (r.status == ResolveStatus::Found && r.address == value) return {SlotVerdict::Bound, r.status};
    if (!any || Certainty(r.status) < Certainty(best.status)) best = r;
    any = true;
  }
  switch (best.status) {
  case ResolveStatus::Found: return {SlotVerdict::Redirected, best.status, true, best.address};
  case ResolveStatus::ModuleNotLoaded: return CheckSameExportAt(set, value, best.last);
  default: return {SlotVerdict::NotChecked, best.status};
  }
}

bool CheckImports(const ImageBytes& file, const PeHeaders& headers, const char* name, uint64_t base,
                  const ModuleSet& set, DebuggeeMemory& memory, DestinationNamer& namer, WalkHost& host,
                  FindingSink& findings, TableCounts* counts) {
  ImportChecker checker(file, name, base, set, memory, namer, host, findings, *counts);
  uint32_t slotsLeft = kMaxImportSlots;
  for (uint32_t index = 0;; ++index) {
    if (host.StopRequested()) return false;
    ImportModule module;
    const ImportStatus status = ReadImportModule(file, headers, index, slotsLeft, &module);
    if (status == ImportStatus::End) break;
    if (EndsImportList(status)) {
      checker.Problem(index, "", ImportStatusText(status));
      break;
    }
    if (status != ImportStatus::Ok) checker.Problem(index, module.name, ImportStatusText(status));
    slotsLeft -= module.slotCount;
    if (!checker.CheckModule(index, module)) return false;
    // The slot count is spent: every later module would say so again.
    if (status == ImportStatus::TooManySlots) break;
  }
  checker.WriteUnlisted();
  return true;
}
