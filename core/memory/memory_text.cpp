#include "core/memory/memory_text.h"

#include <cstdarg>

#include "core/base/address_text.h"
#include "core/base/line_text.h"
#include "core/base/walk_host.h"
#include "core/memory/memory_region.h"

namespace {

constexpr size_t kPathRoom = 260;

// A line built from pieces, each cut to what room is left.
class Line {
public:
  Line(char* out, size_t capacity) : out_(out), capacity_(capacity) {
    if (capacity_ > 0) out_[0] = '\0';
  }

  LINE_TEXT_PRINTF(2, 3) void Add(const char* format, ...) {
    if (used_ + 1 >= capacity_) return;
    va_list values;
    va_start(values, format);
    used_ += FormatCutV(out_ + used_, capacity_ - used_, format, values);
    va_end(values);
  }
  size_t Length() const { return used_; }

private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
};

void AddImageStart(Line& line, const MemoryFinding& finding) {
  if (finding.imageBase != finding.address) line.Add(" at %s", AddressText::Padded(finding.imageBase).text);
}

void AddSections(Line& line, uint32_t sections) {
  if (sections > 0) line.Add(", %u %s", sections, sections == 1 ? "section" : "sections");
}

void AddContent(Line& line, const MemoryFinding& finding) {
  char name[kPathRoom];
  switch (finding.content) {
  case MemoryContent::PeImage:
    line.Add("PE image");
    if (finding.name[0] != '\0') {
      CopyPrintable(name, sizeof name, finding.name);
      line.Add(" \"%s\"", name);
    }
    AddImageStart(line, finding);
    line.Add(" (not in the module list)");
    if (finding.hasEntry) line.Add(", entry point %s", AddressText::Padded(finding.entryPoint).text);
    AddSections(line, finding.sections);
    break;
  case MemoryContent::HeadersErased:
    line.Add("PE image");
    AddImageStart(line, finding);
    line.Add(", headers erased (not in the module list)");
    AddSections(line, finding.sections);
    break;
  case MemoryContent::MappedImage:
    if (finding.path[0] != '\0') {
      CopyPrintable(name, sizeof name, finding.path);
      line.Add("mapped image of %s (not in the module list)", name);
    } else {
      line.Add("mapped image, its file unknown (not in the module list)");
    }
    break;
  case MemoryContent::Code:
    if (finding.instruction != nullptr) {
      line.Add("code, first instruction ");
      if (finding.instructionAt != 0)
        line.Add("at %s+0x%llX ", AddressText::Padded(finding.address).text,
                 static_cast<unsigned long long>(finding.instructionAt - finding.address));
      line.Add("%.*s", static_cast<int>(sizeof finding.instruction->result), finding.instruction->result);
    } else
      line.Add("code, first instruction unreadable");
    break;
  }
}

} // namespace

size_t FormatMemoryLine(char* out, size_t capacity, const MemoryFinding& finding) {
  Line line(out, capacity);
  if (!finding.hasPlace) {
    line.Add("Memory - %s", finding.reason);
    return line.Length();
  }
  line.Add("Memory - [%s] 0x%llX bytes, ", AddressText::Padded(finding.address).text,
           static_cast<unsigned long long>(finding.size));
  if (finding.content != MemoryContent::MappedImage) {
    char type[16];
    char protection[32];
    FormatMemoryType(type, sizeof type, finding.type);
    FormatProtection(protection, sizeof protection, finding.protect);
    line.Add("%s %s, ", type, protection);
    if (!finding.executable) {
      FormatProtection(protection, sizeof protection, finding.allocationProtect);
      line.Add("allocated %s, ", protection);
    }
  }
  AddContent(line, finding);
  if (finding.hooks == 0)
    line.Add("; no hook leads here");
  else
    line.Add("; %u %s here", finding.hooks, finding.hooks == 1 ? "hook leads" : "hooks lead");
  return line.Length();
}

const char* MemoryContentWord(MemoryContent content) {
  switch (content) {
  case MemoryContent::PeImage: return "pe_image";
  case MemoryContent::HeadersErased: return "headers_erased";
  case MemoryContent::MappedImage: return "mapped_image";
  case MemoryContent::Code: return "code";
  }
  return "code";
}
