#include "core/report/status_text.h"

#include <cstdio>
#include <cstring>

void FormatModuleStatus(char* out, size_t capacity, int32_t k, int32_t count, const char* path) {
  if (capacity == 0) return;
  int prefix = std::snprintf(out, capacity, "[%d/%d] ", static_cast<int>(k), static_cast<int>(count));
  if (prefix < 0 || static_cast<size_t>(prefix) >= capacity) return; // snprintf has terminated it
  size_t room = capacity - 1 - static_cast<size_t>(prefix);
  size_t length = std::strlen(path);
  char* tail = out + prefix;
  if (length <= room) {
    std::memcpy(tail, path, length + 1);
    return;
  }
  static const char kEllipsis[] = "...";
  const size_t ellipsis = sizeof kEllipsis - 1;
  if (room < ellipsis) {
    *tail = '\0';
    return;
  }
  size_t kept = room - ellipsis;
  std::memcpy(tail, kEllipsis, ellipsis);
  std::memcpy(tail + ellipsis, path + length - kept, kept);
  tail[room] = '\0';
}
