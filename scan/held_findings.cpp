/*
 * Keeps lines and records back in one growing buffer, packed as an Entry, its text and a NUL, in
 * the order they came. Release walks the buffer for the log and the report, then has
 * ShowWindowLines walk it again on the host's thread, in one trip for all window lines.
 */
#include "scan/held_findings.h"

#include <cstdlib>
#include <cstring>

#include "host/debugger.h"
#include "log/log_file.h"

namespace {

const size_t kFirstCapacity = 0x4000;

} // namespace

HeldFindings::~HeldFindings() { std::free(bytes_); }

bool HeldFindings::Keep(Kind kind, uint64_t address, const char* text, size_t length) {
  const size_t need = sizeof(Entry) + length + 1;
  // Holding the total to half of SIZE_MAX lets the doubling below reach it without wrapping.
  if (length > UINT32_MAX || need > SIZE_MAX / 2 - used_) return false;
  if (used_ + need > capacity_) {
    size_t capacity = capacity_ ? capacity_ : kFirstCapacity;
    while (capacity < used_ + need) capacity *= 2;
    // The result goes to its own variable because a failed realloc leaves the old block valid, and
    // the entries already kept must survive.
    auto* grown = static_cast<char*>(std::realloc(bytes_, capacity));
    if (grown == nullptr) return false;
    bytes_ = grown;
    capacity_ = capacity;
  }
  const Entry entry{kind, address, static_cast<uint32_t>(length)};
  // Texts of any length put the next Entry at any offset, so entries are copied in and out rather
  // than accessed through a pointer that may be misaligned.
  std::memcpy(bytes_ + used_, &entry, sizeof entry);
  std::memcpy(bytes_ + used_ + sizeof entry, text, length);
  bytes_[used_ + sizeof entry + length] = '\0';
  used_ += need;
  return true;
}

void HeldFindings::Release() {
  bool shown = false;
  for (size_t at = 0; at < used_;) {
    Entry entry;
    std::memcpy(&entry, bytes_ + at, sizeof entry);
    const char* text = bytes_ + at + sizeof entry;
    if (entry.kind == Kind::LogLine) g_log.Print("%s", text);
    if (entry.kind == Kind::Record) g_log.Record(text, entry.length);
    shown = shown || entry.kind == Kind::WindowLine;
    // The same step as need in Keep: a text of 5 characters takes the Entry plus 6 bytes.
    at += sizeof entry + entry.length + 1;
  }
  if (shown) HostDebugger().RunOnHostThread(ShowWindowLines, this);
  // Cleared only after ShowWindowLines, which walks up to used_. The buffer itself stays for the
  // next findings.
  used_ = 0;
}

void HeldFindings::ShowWindowLines(void* self) {
  const auto& held = *static_cast<HeldFindings*>(self);
  for (size_t at = 0; at < held.used_;) {
    Entry entry;
    std::memcpy(&entry, held.bytes_ + at, sizeof entry);
    if (entry.kind == Kind::WindowLine) HostDebugger().Log(entry.address, true, held.bytes_ + at + sizeof entry);
    at += sizeof entry + entry.length + 1;
  }
}
