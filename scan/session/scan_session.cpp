/*
 * Holds what one scan knows of the debuggee and joins the module catalogue, the export cache and
 * the debugger to answer from it. Get and NotTheImage go through ReadableExports, which first
 * checks the mapping and then reads the file, and through FileIsImage, which compares the file's
 * headers with those in memory. Describe names an address for the findings. Mark and TakeBackTo
 * bracket a comparison whose findings may be dropped.
 */
#include "scan/session/scan_session.h"

#include <windows.h>

#include <cstdlib>

#include "core/memory/memory_region.h"
#include "core/pe/module_identity.h"
#include "host/debugger.h"
#include "scan/debuggee/debuggee_regions.h"
#include "scan/debuggee/module_views.h"

ScanSession::ScanSession(uint32_t pid, const ModuleList* modules, bool restore)
    : catalogue_(pid, modules),
      restore_(restore ? static_cast<RestorePlan*>(std::calloc(1, sizeof(RestorePlan))) : nullptr) {}

ScanSession::~ScanSession() { std::free(restore_); }

void* ScanSession::Process() {
  // A flag of its own, because null is also an answer; testing the handle would ask the host again
  // each time.
  if (!processAsked_) {
    process_ = DebuggeeProcess();
    processAsked_ = true;
  }
  return process_;
}

ScanSession::Added ScanSession::Mark() const {
  Added mark;
  mark.counts = counts;
  if (restore_ != nullptr) {
    mark.writes = restore_->count;
    mark.leftOut = restore_->leftOut;
    mark.poolUsed = restore_->used;
  }
  mark.destinations = destinations_.Count();
  return mark;
}

// Only counters go back: with 3 writes at the mark and 5 now, count returns to 3 and the last two
// no longer belong to the plan. The mark must come from this session, before any sorting of the
// destinations.
void ScanSession::TakeBackTo(const Added& mark) {
  counts = mark.counts;
  if (restore_ != nullptr) {
    restore_->count = mark.writes;
    restore_->leftOut = mark.leftOut;
    restore_->used = mark.poolUsed;
  }
  destinations_.KeepFirst(mark.destinations);
}

ModuleSet ScanSession::Modules() {
  const ModuleList& modules = catalogue_.List();
  // The set points back to this session and must not outlive it.
  return ModuleSet{modules.Loaded(), modules.Count(), this};
}

const ModuleExports* ScanSession::ReadableExports(uint32_t index) {
  const ModuleList& modules = catalogue_.List();
  if (index >= modules.Count() || !catalogue_.MappedAsListed(modules[index], Process())) return nullptr;
  const ModuleExports& exports = exports_.OfFile(modules[index].base, modules[index].path);
  return exports.readable ? &exports : nullptr;
}

const ExportTable* ScanSession::Get(uint32_t index) {
  const ModuleExports* exports = ReadableExports(index);
  return exports != nullptr && FileIsImage(catalogue_.List()[index], *exports) ? &exports->table : nullptr;
}

bool ScanSession::NotTheImage(uint32_t index) {
  const ModuleExports* exports = ReadableExports(index);
  // Unreadable exports give false here and null from Get, so the two together tell "unknown" from
  // "another file".
  return exports != nullptr && !FileIsImage(catalogue_.List()[index], *exports);
}

bool ScanSession::FileIsImage(const ListedModule& module, const ModuleExports& exports) {
  for (const FileVerdict& verdict : fileVerdicts_)
    if (verdict.base == module.base) return verdict.image;
  // Mapped as listed (MappedAsListed): the mapping spans the listed size in whole pages.
  ModuleViews views;
  views.base = module.base;
  // Filled in by hand to spare another kernel query; with 4 KiB pages a listed size of 0x1234
  // gives 0x2000.
  views.extent = PageRoundUp(module.size);
  uint8_t memory[kLoadedHeaderBytes];
  const uint32_t read = ReadLoadedHeaders(views, memory);
  const ByteView file{exports.headerBytes, exports.headerSize};
  const HeaderDifferences differences = CompareLoadedHeaders(ByteView{memory, read}, file, exports.headers);
  const bool image = !differences.FileNotTheImage();
  // If there is no memory to keep the verdict, the next call only compares again.
  fileVerdicts_.Add(FileVerdict{module.base, image});
  return image;
}

DestinationPlace ScanSession::Describe(uint64_t address, char* out, size_t capacity) {
  // A module the debugger has not listed yet owns what the kernel maps for it all the same.
  DebuggerModule record;
  const bool known = HostDebugger().FindModule(address, &record);
  const ListedModule* module = catalogue_.List().Holding(address);
  // A listed module the debugger does not know counts only while the kernel still maps it as
  // listed; otherwise the address is described by its memory region.
  if (module != nullptr && !known && !catalogue_.MappedAsListed(*module, Process())) module = nullptr;
  if (module == nullptr) {
    MemoryRegion region;
    AddressRegion queried;
    const HANDLE process = Process();
    // Without a handle or an answer, region keeps its defaults and is formatted that way.
    if (process != nullptr && QueryRegion(process, address, &queried)) {
      region.queried = true;
      region.state = queried.state;
      region.type = queried.type;
      region.protect = queried.protect;
    }
    FormatOutsideOwner(out, capacity, region);
    return DestinationPlace::Outside;
  }
  const ModuleExports& exports = exports_.OfFile(module->base, module->path);
  // For base 0x10000000 and address 0x10001234 this is 0x1234.
  const uint32_t rva = static_cast<uint32_t>(address - module->base); // inside the module
  FormatCodeName(out, capacity, module->name, exports.table, rva, exports.SectionOf(rva));
  return DestinationPlace::InModule;
}
