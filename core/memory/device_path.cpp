/*
 * Rewrites a path by comparing prefixes alone: the NT prefix is tried first, then the drives in
 * the caller's order, where the first match wins.
 */
#include "core/memory/device_path.h"

#include "core/base/line_text.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of prefix when text starts with it, letter case aside; 0 when it does not.
size_t StartsWith(const char* text, const char* prefix) {
  size_t i = 0;
  // A text shorter than prefix mismatches at its own NUL, so nothing behind it is read.
  for (; prefix[i] != '\0'; ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return 0;
  return i;
}

bool DriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

void DrivePathOf(char* out, size_t capacity, const char* kernelPath, const DriveDevice* drives, uint32_t count) {
  if (capacity == 0) return;
  const char* nt = kernelPath + StartsWith(kernelPath, "\\??\\");
  if (nt != kernelPath && DriveLetter(nt[0]) && nt[1] == ':') {
    FormatCut(out, capacity, "%s", nt);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t length = drives[i].device[0] != '\0' ? StartsWith(kernelPath, drives[i].device) : 0;
    // The separator must follow at once, or "\Device\HarddiskVolume1" would also claim
    // "\Device\HarddiskVolume10\a.dll", where '0' stands at length.
    if (length > 0 && kernelPath[length] == '\\') {
      FormatCut(out, capacity, "%c:%s", drives[i].letter, kernelPath + length);
      return;
    }
  }
  FormatCut(out, capacity, "%s", kernelPath);
}
