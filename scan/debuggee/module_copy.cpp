/*
 * Copies a module's headers, stretches and tables out of the debuggee in one trip to the host's
 * thread, then serves reads from those copies and sends other reads to the debugger. The Plan
 * calls come before Take, and PlanHeaders before PlanTable, which checks its range against views_.
 * Take and ReadsTheSame each pass a static function and one pointer to the host's thread.
 * ReadsTheSame then holds the copies against what the debuggee reads now.
 */
#include "scan/debuggee/module_copy.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/debugger.h"

namespace {

// The bytes of copy (size of them, copied from start) at address, when it holds all length.
const uint8_t* Within(const uint8_t* copy, uint64_t start, uint32_t size, uint64_t address, uint32_t length) {
  const uint64_t offset = address - start; // wraps for an address below start: then beyond size
  // The offset is tested in 64 bits before it is narrowed: 0x100000010 would otherwise pass as
  // 0x10.
  return copy != nullptr && offset <= size && ByteView{copy, size}.Contains(static_cast<uint32_t>(offset), length)
             ? copy + offset
             : nullptr;
}

// Whether the debuggee holds at address the length bytes of copy (null: any bytes, every one
// readable), read a page at a time.
bool ReadsAs(const uint8_t* copy, uint64_t address, uint32_t length) {
  constexpr uint32_t kPage = 0x1000;
  uint8_t now[kPage];
  for (uint32_t done = 0; done < length;) {
    const uint64_t at = address + done;
    // Parts end at page boundaries, so each fits the one-page buffer: 0x300 bytes at 0x401F00 are
    // read as 0x100, then 0x200.
    const uint32_t part = std::min(kPage - static_cast<uint32_t>(at % kPage), length - done);
    if (!HostDebugger().ReadWhole(now, at, part) || (copy != nullptr && std::memcmp(now, copy + done, part) != 0))
      return false;
    done += part;
  }
  return true;
}

// Whether the stretch reads as it was copied: its bytes compared the same, and where its copy
// stopped short still unreadable.
bool StretchReadsAsCopied(const StretchCopy& copy) {
  const ScanPlan& compared = copy.compared;
  if (!ReadsAs(copy.memory, compared.memoryStart, compared.length)) return false;
  const uint64_t stop = compared.memoryStart + compared.length;
  // Only the rest of the page at stop is probed, since the compared part ended at the first page
  // that did not read whole. With 0x2000 bytes compared from 0x401000 and 0x2800 wanted, stop is
  // 0x403000 and 0x800 bytes are tried. The difference is above zero, because a short copy
  // compares at most what was delivered.
  return !copy.Short() ||
         !ReadsAs(nullptr, stop,
                  std::min(0x1000u - static_cast<uint32_t>(stop % 0x1000), copy.wanted - compared.length));
}

// What CompareAll is given through its single pointer: the module to check and the place for its
// answer.
struct Recheck {
  const ModuleCopy* copy;
  bool same;
};

bool SamePlan(const ScanPlan& a, const ScanPlan& b) {
  return a.memoryStart == b.memoryStart && a.fileOffset == b.fileOffset && a.length == b.length &&
         a.fileLength == b.fileLength && a.iatLeftOut == b.iatLeftOut;
}

} // namespace

ModuleCopy::~ModuleCopy() {
  // A table planned but not yet copied has null bytes, which free accepts. The stretches release
  // their own buffers.
  for (uint32_t i = 0; i < tableCount_; ++i) std::free(tables_[i].bytes);
}

void ModuleCopy::PlanStretch(uint32_t index, const ScanPlan& plan) {
  if (index >= kMaxStretches) return;
  planned_[index] = true;
  plans_[index] = plan;
}

void ModuleCopy::PlanTable(DataDirectory where) {
  // The view without bytes serves only its range check: the directory must lie wholly inside the
  // mapping's extent.
  if (tableCount_ == 2 || where.size == 0 || where.size > kMaxTableBytes ||
      !ByteView{nullptr, views_.extent}.Contains(where.rva, where.size))
    return;
  tables_[tableCount_++] = {views_.base + where.rva, where.size, nullptr, false};
}

void ModuleCopy::CopyAll(void* self) {
  auto& module = *static_cast<ModuleCopy*>(self);
  module.headerLength_ = ReadLoadedHeaders(module.views_, module.headers_);
  for (uint32_t i = 0; i < kMaxStretches; ++i)
    if (module.planned_[i]) CopyStretch(module.plans_[i], &module.stretches_[i]);
  for (uint32_t i = 0; i < module.tableCount_; ++i) {
    Table& table = module.tables_[i];
    table.bytes = static_cast<uint8_t*>(std::malloc(table.length));
    // A failed read leaves whole false while the buffer stays owned: Held then passes the table
    // over, and CompareAll expects the read to fail again.
    table.whole = table.bytes != nullptr && HostDebugger().ReadWhole(table.bytes, table.address, table.length);
  }
}

void ModuleCopy::Take() { HostDebugger().RunOnHostThread(CopyAll, this); }

StretchCopy* ModuleCopy::Stretch(uint32_t index, const ScanPlan& plan) {
  if (index >= kMaxStretches) return nullptr;
  StretchCopy& copy = stretches_[index];
  // A copy made by another plan covers other bytes, so it is used again only when every field of
  // the plan agrees.
  if (!planned_[index] || !SamePlan(plans_[index], plan) || copy.memory == nullptr) {
    // StretchCopy cannot be assigned, so it is destroyed and built anew in place. That frees the
    // old buffer: views of this index's earlier copy must no longer be used.
    copy.~StretchCopy();
    new (&copy) StretchCopy;
    planned_[index] = true;
    // Recorded so that the next call with this plan gets the same copy, and Whole counts the
    // stretch too.
    plans_[index] = plan;
    if (!CopyStretch(plan, &copy)) return nullptr;
  }
  return &copy;
}

void ModuleCopy::CompareAll(void* job) {
  auto& recheck = *static_cast<Recheck*>(job);
  const ModuleCopy& module = *recheck.copy;
  // Headers short then are short still.
  uint8_t headers[kLoadedHeaderBytes];
  bool same = module.HeadersWhole() ? ReadsAs(module.headers_, module.views_.base, module.headerLength_)
                                    : ReadLoadedHeaders(module.views_, headers) != LoadedHeaderLength(module.views_);
  // Each loop stops at the first difference, which spares further reads on the host's thread.
  for (uint32_t i = 0; same && i < kMaxStretches; ++i)
    if (module.stretches_[i].memory != nullptr) same = StretchReadsAsCopied(module.stretches_[i]);
  for (uint32_t i = 0; same && i < module.tableCount_; ++i) {
    const Table& table = module.tables_[i];
    // Both sides must agree: a whole table has to read back byte for byte, while for one that
    // failed the null copy asks only whether it can be read now, and false on both sides counts as
    // the same.
    same = table.whole == ReadsAs(table.whole ? table.bytes : nullptr, table.address, table.length);
  }
  recheck.same = same;
}

bool ModuleCopy::ReadsTheSame() {
  // Starts as false, so true can come only from a CompareAll that finished. It lives on this stack
  // and must outlast that call.
  Recheck recheck{this, false};
  HostDebugger().RunOnHostThread(CompareAll, &recheck);
  return recheck.same;
}

bool ModuleCopy::HeadersWhole() const { return headerLength_ == LoadedHeaderLength(views_); }

bool ModuleCopy::Whole() const {
  if (!HeadersWhole()) return false;
  for (uint32_t i = 0; i < kMaxStretches; ++i)
    if (planned_[i] && (stretches_[i].memory == nullptr || stretches_[i].Short())) return false;
  for (uint32_t i = 0; i < tableCount_; ++i)
    if (!tables_[i].whole) return false;
  return true;
}

const uint8_t* ModuleCopy::Held(uint64_t address, uint32_t length) const {
  // A short read may have holes: the headers serve reads only when they came whole.
  const bool whole = HeadersWhole();
  const uint8_t* held = whole ? Within(headers_, views_.base, headerLength_, address, length) : nullptr;
  for (uint32_t i = 0; held == nullptr && i < kMaxStretches; ++i) {
    const StretchCopy& copy = stretches_[i];
    // Only the compared length is offered: bytes past it may be the zero fill of a page that could
    // not be read.
    held = Within(copy.memory, copy.compared.memoryStart, copy.compared.length, address, length);
  }
  for (uint32_t i = 0; held == nullptr && i < tableCount_; ++i) {
    const Table& table = tables_[i];
    if (table.whole) held = Within(table.bytes, table.address, table.length, address, length);
  }
  return held;
}

bool ModuleCopy::Read(uint64_t address, uint8_t* out, uint32_t length) {
  // One copy must hold the entire request. A read that crosses the end of a copy goes to the host
  // in full rather than being pieced together.
  if (const uint8_t* held = Held(address, length)) {
    std::memcpy(out, held, length);
    return true;
  }
  return HostDebugger().ReadWhole(out, address, length);
}
