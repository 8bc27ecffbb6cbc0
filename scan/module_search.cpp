#include "scan/module_search.h"

#include <cstdlib>

#include "core/base/line_text.h"
#include "core/hooks/hook_report.h"
#include "core/memory/memory_places.h"
#include "core/memory/summary_counter.h"
#include "core/pe/code_sections.h"
#include "core/pe/image_bytes.h"
#include "core/restore/restore_planner.h"
#include "core/tables/export_check.h"
#include "core/tables/import_check.h"
#include "core/walks/hook_walk.h"
#include "host/debugger.h"
#include "log/log_file.h"
#include "scan/comparison_buffers.h"
#include "scan/debuggee/module_file.h"
#include "scan/finding_log.h"
#include "scan/session/scan_session.h"
#include "scan/walk_host_adapter.h"

namespace {

constexpr uint32_t kMaxSections = ModuleCopy::kMaxStretches;

// One stretch the search compared, kept for the explanation after the module's last Diff line.
struct Stretch {
  ScanPlan plan;   // as compared
  ByteView memory; // its copy
  HookWalkResult walk;
  char section[9]; // its name
};

// Keeps in the session where the search's lines lead outside every module, for the walk of the
// memory after the last module; every finding goes on to next.
class KeepingDestinations : public FindingSink {
public:
  KeepingDestinations(ScanSession& session, FindingSink& next) : session_(session), next_(next) {}
  void Write(const Finding& finding) override {
    uint64_t destination = 0;
    if (LeadsOutside(finding, &destination)) session_.Destinations().Keep(destination);
    next_.Write(finding);
  }

private:
  ScanSession& session_;
  FindingSink& next_;
};

class Search {
public:
  Search(const SearchedFile& module, ScanSession& session, ComparisonBuffers& buffers)
      : module_(module),
        session_(session),
        buffers_(buffers),
        log_(ModuleLabel{module.pid, module.base, module.path}, &buffers.held),
        counted_(session.counts, log_),
        kept_(session, counted_),
        findings_(module.restorable ? session.Restore() : nullptr, module.base, kept_) {}
  CompareOutcome Run(const StretchCopy& first) {
    log_.InSection(module_.headers->firstSection.name);
    const uint32_t sections = module_.headers->sectionCount;
    stretches_ = static_cast<Stretch*>(std::calloc(sections < kMaxSections ? sections : kMaxSections, sizeof(Stretch)));
    if (stretches_ == nullptr) return OutcomeOf(CompareStatus::NoMemory);
    buffers_.search = stretches_;
    CompareOutcome outcome = OutcomeOf(CompareStatus::Compared);
    if (first.Short()) Short(first, &outcome);
    Walk(first.compared, first.View(), module_.headers->firstSection.name);
    for (uint32_t k = 1; k < sections && !Ended(); ++k) {
      if (k == kMaxSections) {
        log_.InSection("");
        log_.Write(NoteFinding{ScanNote::SectionsBeyond, sections - kMaxSections, kMaxSections});
        outcome.notChecked |= kSectionsNotChecked;
        break;
      }
      CompareSection(k, &outcome);
    }
    if (Last().cancelled) return OutcomeOf(CompareStatus::Cancelled);
    const bool changed = Explain();
    TableCounts imports;
    TableCounts exports;
    if (!CheckTables(&imports, &exports)) return OutcomeOf(CompareStatus::Cancelled);
    if (imports.notChecked > 0) outcome.notChecked |= kImportsNotChecked;
    if (exports.notChecked > 0) outcome.notChecked |= kExportsNotChecked;
    const uint32_t found = imports.found + exports.found;
    // Places found but named in no line are not written back either: the restore says so.
    if (RestorePlan* plan = session_.Restore()) plan->leftOut += imports.unlisted + exports.unlisted;
    const CompareOutcome walked = HookSearchOutcome(Last());
    outcome.differences = walked.differences;
    outcome.stopped = walked.stopped;
    outcome.found = changed || found > 0;
    if (outcome.status == CompareStatus::Compared && !FileHoldsCode()) outcome.status = CompareStatus::NoCodeInFile;
    return outcome;
  }

private:
  const HookWalkResult& Last() const { return stretches_[count_ - 1].walk; }
  bool Ended() const { return Last().stopped || Last().cancelled; }

  // Whether the file holds any byte of the stretches compared (a file cut to its headers holds none).
  bool FileHoldsCode() const {
    for (uint32_t i = 0; i < count_; ++i)
      if (stretches_[i].plan.fileLength > 0) return true;
    return false;
  }

  // A copy the host delivered short makes the module's outcome say so, never clean.
  static void Short(const StretchCopy& copy, CompareOutcome* outcome) {
    outcome->status = CompareStatus::MemoryShort;
    outcome->delivered = copy.delivered;
    outcome->wanted = copy.wanted;
    outcome->compared = copy.compared.length;
  }

  void Walk(const ScanPlan& plan, ByteView memory, const char* section) {
    Stretch& stretch = stretches_[count_];
    stretch.plan = plan;
    stretch.memory = memory;
    stretch.walk = RunHookWalk(plan, module_.file, memory, walk_, findings_, count_ ? Last().total : 0);
    FormatCut(stretch.section, sizeof stretch.section, "%s", section);
    ++count_;
  }

  void CompareSection(uint32_t index, CompareOutcome* outcome) {
    const CodeSection section = PlanCodeSection(module_.file, *module_.headers, index, module_.base);
    if (section.kind == CodeSectionKind::NotCode) return;
    log_.InSection(section.name);
    findings_.Write(section);
    if (section.kind != CodeSectionKind::Compared) {
      outcome->notChecked |= kSectionsNotChecked;
      return;
    }
    const StretchCopy* copy = buffers_.copy.Stretch(index, section.plan);
    if (copy == nullptr) {
      log_.Write(NoteFinding{ScanNote::SectionNoMemory});
      outcome->notChecked |= kSectionsNotChecked;
      return;
    }
    if (copy->Short() && outcome->status != CompareStatus::MemoryShort) Short(*copy, outcome);
    Walk(copy->compared, copy->View(), section.name);
  }

  // What the module's names are read from, and its export table checked against, once.
  const ExportTable* Exports() {
    if (exports_ == nullptr) exports_ = &session_.Exports().Of(module_.base, module_.file, *module_.headers);
    return &exports_->table;
  }

  // True when the module has changed bytes. An explanation asks the host's disassembler about
  // every instruction it decodes: when the walks found places to explain, it runs where the host
  // is, in one trip, not one a question.
  bool Explain() {
    bool found = false;
    for (uint32_t i = 0; i < count_; ++i) found = found || stretches_[i].walk.placeCount > 0;
    if (!found) return ExplainHere();
    struct Job {
      Search* search;
      bool changed;
    } job = {this, false};
    HostDebugger().RunOnHostThread(
        [](void* context) {
          auto* explained = static_cast<Job*>(context);
          explained->changed = explained->search->ExplainHere();
        },
        &job);
    return job.changed;
  }

  bool ExplainHere() {
    SearchedModule searched;
    searched.name = ModuleFileName(module_.path);
    searched.base = module_.base;
    searched.exports = Exports(); // a patch without a Diff line is named too
    HookReport report(searched, buffers_.copy, session_);
    for (uint32_t i = 0; i < count_; ++i) {
      const Stretch& stretch = stretches_[i];
      SectionSpan span;
      FindSectionSpan(module_.file, *module_.headers, stretch.plan.memoryStart - module_.base, &span);
      report.InSection(span);
      log_.InSection(stretch.section);
      report.Explain(stretch.plan, module_.file, stretch.memory, stretch.walk, walk_, findings_);
      findings_.PlanStretch(stretch.plan, module_.file, stretch.memory);
    }
    log_.InSection("");
    report.WriteZeroPlaces(findings_);
    return report.changed;
  }

  // False when a stop was requested.
  bool CheckTables(TableCounts* imports, TableCounts* exports) {
    const ModuleSet modules = session_.Modules();
    const char* name = ModuleFileName(module_.path);
    // Without the list every slot would seem to lead elsewhere.
    if (modules.count == 0) {
      log_.Write(NoteFinding{ScanNote::ModuleListUnavailable});
      ++imports->notChecked;
    } else if (!CheckImports(FileImageBytes(module_.file, *module_.headers), *module_.headers, name, module_.base,
                             modules, buffers_.copy, session_, walk_, findings_, imports)) {
      return false;
    }
    const ExportTable* table = Exports();
    return CheckExports(exports_->readable ? table : nullptr, name, module_.base, buffers_.copy, session_, walk_,
                        findings_, exports);
  }

  const SearchedFile& module_;
  ScanSession& session_;
  ComparisonBuffers& buffers_;
  WalkHostAdapter walk_;
  FindingLog log_;
  SummaryCounter counted_;
  KeepingDestinations kept_;
  RestorePlanner findings_;      // what the search finds: planned for a restore, kept, counted, then into the log
  Stretch* stretches_ = nullptr; // in buffers_
  uint32_t count_ = 0;
  const ModuleExports* exports_ = nullptr;
};

} // namespace

void PlanSearchCopies(ByteView file, const PeHeaders& headers, uint64_t base, ModuleCopy& copy) {
  for (uint32_t k = 1; k < headers.sectionCount && k < kMaxSections; ++k) {
    const CodeSection section = PlanCodeSection(file, headers, k, base);
    if (section.kind == CodeSectionKind::Compared) copy.PlanStretch(k, section.plan);
  }
  copy.PlanTable(DataDirectory{headers.iatRva, headers.iatSize});
  DataDirectory addressTable;
  if (FindExportAddressTable(FileImageBytes(file, headers), headers.directories[kExportDirectory], &addressTable))
    copy.PlanTable(addressTable);
}

CompareOutcome SearchModule(const SearchedFile& module, const StretchCopy& first, ScanSession& session,
                            ComparisonBuffers& buffers) {
  Search search(module, session, buffers);
  return search.Run(first);
}
