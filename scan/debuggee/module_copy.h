// What one comparison reads of its module in the debuggee, copied in one trip to the
// user-interface thread: the headers in memory, every stretch it compares and the tables its
// checks read (the import and export address tables). Reads of bytes it holds are
// served from the copies, any other read goes to the host, so what it holds is a matter of speed
// alone. The comparison's run owns it: a fault caught by the run's guard jumps past every
// destructor inside, and this one still frees what was copied. Used on the comparison's thread.
#pragma once

#include <cstdint>

#include "core/base/byte_view.h"
#include "core/base/debuggee_memory.h"
#include "core/pe/compare_plan.h"
#include "core/pe/pe_headers.h"
#include "scan/debuggee/module_views.h"
#include "scan/debuggee/stretch_copy.h"

class ModuleCopy : public DebuggeeMemory {
public:
  // The loader maps no image of more sections.
  static constexpr uint32_t kMaxStretches = 96;
  // A table larger than this is read by its check as it goes.
  static constexpr uint32_t kMaxTableBytes = 1u << 20;

  ModuleCopy() = default;
  ModuleCopy(const ModuleCopy&) = delete;
  ModuleCopy& operator=(const ModuleCopy&) = delete;
  ~ModuleCopy();

  // What Take copies, for the module whose views were checked against its file: its headers (at
  // most its extent), the stretch of section index (below kMaxStretches), the bytes a data
  // directory of the module names when they lie in its mapping (two at most).
  void PlanHeaders(const ModuleViews& views) { views_ = views; }
  void PlanStretch(uint32_t index, const ScanPlan& plan);
  void PlanTable(DataDirectory where);
  // Copies everything planned, in one trip.
  void Take();

  // Whether Take copied every byte planned: the headers, each stretch and each table whole.
  bool Whole() const;
  // Whether Take copied the headers whole.
  bool HeadersWhole() const;
  // Whether what Take copied reads the same again now, in one trip: each byte it copied the same,
  // and what it could not read (headers, a stretch beyond its compared part, a table) still
  // unreadable. A module unloaded, or loaded again at its base, while it was copied reads otherwise.
  bool ReadsTheSame();

  // The headers as copied.
  ByteView Headers() const { return ByteView{headers_, headerLength_}; }
  // The copy of section index's stretch by plan: the one Take made, or one made now when plan is
  // another or Take had no buffer for it. Null when no buffer can be had.
  StretchCopy* Stretch(uint32_t index, const ScanPlan& plan);

  bool Read(uint64_t address, uint8_t* out, uint32_t length) override;

private:
  struct Table {
    uint64_t address;
    uint32_t length;
    uint8_t* bytes;
    bool whole; // the host delivered every byte
  };

  static void CopyAll(void* self);   // on the user-interface thread
  static void CompareAll(void* job); // on the user-interface thread
  // The bytes at address when a copy holds all length of them; null otherwise.
  const uint8_t* Held(uint64_t address, uint32_t length) const;

  ModuleViews views_;
  uint8_t headers_[kLoadedHeaderBytes] = {};
  uint32_t headerLength_ = 0;
  bool planned_[kMaxStretches] = {};
  ScanPlan plans_[kMaxStretches];
  StretchCopy stretches_[kMaxStretches];
  Table tables_[2] = {};
  uint32_t tableCount_ = 0;
};
