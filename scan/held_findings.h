// What a comparison writes once its module's copy is taken, kept back until it knows the module
// stayed mapped while it was read: then written as it came, its lines into the log and the log
// window, its records into the report (Release); else never written (Drop). Memory from malloc.
// Kept on the comparison's thread and, inside its trips, on the host's; released on its thread.
#pragma once

#include <cstddef>
#include <cstdint>

class HeldFindings {
public:
  enum class Kind : uint8_t { LogLine, WindowLine, Record };

  HeldFindings() = default;
  HeldFindings(const HeldFindings&) = delete;
  HeldFindings& operator=(const HeldFindings&) = delete;
  ~HeldFindings();

  // Keeps length bytes of text (a window line at address); false when there is no memory for it.
  bool Keep(Kind kind, uint64_t address, const char* text, size_t length);
  // Writes what was kept, in order: the log's lines and the records here, the log window's lines
  // in one trip to the host; then holds nothing.
  void Release();
  void Drop() { used_ = 0; }

private:
  struct Entry {
    Kind kind;
    uint64_t address;
    uint32_t length; // of the text behind it, its terminator left out
  };

  static void ShowWindowLines(void* self); // on the host's thread

  char* bytes_ = nullptr; // entries, each followed by its text and a terminator
  size_t used_ = 0;
  size_t capacity_ = 0;
};
