/*
 * Keeps each thread's current WriteTally in a thread-local slot. A new tally saves the pointer it
 * finds and takes its place; its destructor puts the saved one back, so nested tallies must end in
 * reverse order.
 */
#include "log/write_tally.h"

#include <windows.h>

namespace {

// One slot of every thread's own storage, taken when the library loads.
class TallySlot {
public:
  TallySlot() : index_(TlsAlloc()) {}
  ~TallySlot() {
    if (Usable()) TlsFree(index_);
  }
  TallySlot(const TallySlot&) = delete;
  TallySlot& operator=(const TallySlot&) = delete;

  WriteTally* Get() const { return Usable() ? static_cast<WriteTally*>(TlsGetValue(index_)) : nullptr; }
  void Set(WriteTally* tally) const {
    if (Usable()) TlsSetValue(index_, tally);
  }

private:
  // Without an index Get gives null and Set does nothing.
  bool Usable() const { return index_ != TLS_OUT_OF_INDEXES; }

  DWORD index_;
};

const TallySlot g_slot;

} // namespace

WriteTally::WriteTally() : replaced_(g_slot.Get()) { g_slot.Set(this); }

WriteTally::~WriteTally() { g_slot.Set(replaced_); }

WriteTally* WriteTally::OnThisThread() { return g_slot.Get(); }
