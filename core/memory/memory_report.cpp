#include "core/memory/memory_report.h"

#include "core/base/line_text.h"
#include "core/memory/memory_content.h"
#include "core/memory/memory_region.h"

namespace {

// Room for a mapped image's path, NUL included: the system's longest.
constexpr size_t kPathRoom = 260;

} // namespace

bool MemoryReport::Take(const MemoryPlace& place) {
  if (host_.StopRequested()) return false;
  if (lines_ == kMaxMemoryLines) {
    ++rest_;
    return true;
  }
  PlaceContents contents;
  ReadPlaceContents(place, memory_, host_, &contents);
  if (place.type == kMemMapped && IsWow64LayerView(place, contents, files_.InWow64SystemFolder(place.allocationBase)))
    return true;
  char path[kPathRoom] = "";
  if (contents.content == MemoryContent::MappedImage) files_.PathAt(place.allocationBase, path, sizeof path);
  findings_.Write(PlaceFinding(place, contents, path, CountLeadingInto(destinations_, count_, place.base, place.size)));
  ++lines_;
  return true;
}

void MemoryReport::Finish() {
  if (rest_ == 0) return;
  char reason[64];
  FormatCut(reason, sizeof reason, "%u more regions outside every module", rest_);
  WriteMemoryReason(findings_, reason, rest_);
}

void WriteMemoryReason(FindingSink& findings, const char* reason, uint32_t more) {
  MemoryFinding finding;
  finding.reason = reason;
  finding.more = more;
  findings.Write(finding);
}
