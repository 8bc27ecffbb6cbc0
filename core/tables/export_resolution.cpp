#include "core/tables/export_resolution.h"

#include <cstring>

#include "core/base/code_width.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The rest of text behind prefix when text starts with it (ASCII letter case aside), or null.
const char* SkipPrefix(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || Lower(*text) != Lower(*prefix)) return nullptr;
  }
  return text;
}

bool SameModuleName(const char* loaded, const char* wanted) {
  const char* rest = SkipPrefix(loaded, wanted);
  if (rest == nullptr) return false;
  if (std::strchr(wanted, '.') == nullptr) rest = SkipPrefix(rest, ".dll");
  return rest != nullptr && *rest == '\0';
}

// Splits a forwarder at its last '.' into the module's name (kMaxImageText bytes) and the export
// asked for. False, *query untouched, when either part is empty or too long, or "#ordinal" holds
// anything but up to five decimal digits below 65536.
bool ParseForwarder(const char* text, char* module, ExportQuery* query) {
  const char* dot = std::strrchr(text, '.');
  if (dot == nullptr || dot == text || dot[1] == '\0') return false;
  const size_t moduleLength = static_cast<size_t>(dot - text);
  const char* name = dot + 1;
  if (moduleLength >= kMaxImageText || std::strlen(name) >= kMaxImageText) return false;
  std::memcpy(module, text, moduleLength);
  module[moduleLength] = '\0';
  ExportQuery parsed;
  if (name[0] != '#') {
    std::strcpy(parsed.name, name);
  } else {
    size_t digits = 0;
    for (const char* p = name + 1; *p != '\0'; ++p, ++digits) {
      if (*p < '0' || *p > '9' || digits == 5) return false;
      parsed.ordinal = parsed.ordinal * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (digits == 0 || parsed.ordinal > 0xFFFF) return false;
    parsed.byOrdinal = true;
  }
  *query = parsed;
  return true;
}

} // namespace

uint32_t FindModuleByName(const ModuleSet& set, const char* name, uint32_t from) {
  for (uint32_t i = from; i < set.count; ++i) {
    if (SameModuleName(set.modules[i].name, name)) return i;
  }
  return set.count;
}

uint32_t FindModuleAt(const ModuleSet& set, uint64_t address) {
  for (uint32_t i = 0; i < set.count; ++i) {
    const LoadedModule& module = set.modules[i];
    if (address >= module.base && address - module.base < module.size) return i;
  }
  return set.count;
}

const ExportEntry* FindExport(const ExportTable& table, const ExportQuery& query) {
  if (query.byOrdinal) return FindExportByOrdinal(table, query.ordinal);
  // Named entries come first, in name-table order: the hint usually points right at the name.
  if (query.hint < table.count) {
    const ExportEntry& guess = table.entries[query.hint];
    if (guess.name != nullptr && std::strcmp(guess.name, query.name) == 0) return &guess;
  }
  return FindExportByName(table, query.name);
}

const char* ResolveStatusText(ResolveStatus status) {
  switch (status) {
  case ResolveStatus::Found: return "found";
  case ResolveStatus::ModuleNotLoaded: return "module not loaded";
  case ResolveStatus::ExportsUnreadable: return "export table unreadable";
  case ResolveStatus::NotTheImage: return "its file is not the loaded image";
  case ResolveStatus::ExportMissing: return "export not found";
  case ResolveStatus::ForwarderUnreadable: return "forwarder unreadable";
  case ResolveStatus::ForwarderMalformed: return "forwarder malformed";
  case ResolveStatus::ForwarderLoop: return "forwarder loop";
  case ResolveStatus::TooManyForwarders: return "more than 16 forwarders";
  case ResolveStatus::DestinationExportsUnreadable:
    return "no module of that name, and the export table where it leads unreadable";
  }
  return "unknown resolve status";
}

Resolution ResolveExport(const ModuleSet& set, uint32_t index, const ExportQuery& query) {
  Resolution r;
  r.module = index;
  r.last = query;
  const ExportEntry* passed[kMaxForwarders];
  for (;;) {
    const ExportTable* table = set.exports->Get(r.module);
    if (table == nullptr) {
      r.status = set.exports->NotTheImage(r.module) ? ResolveStatus::NotTheImage : ResolveStatus::ExportsUnreadable;
      return r;
    }
    const ExportEntry* entry = FindExport(*table, r.last);
    if (entry == nullptr) {
      r.status = ResolveStatus::ExportMissing;
      return r;
    }
    if (!entry->forwarded) {
      r.status = ResolveStatus::Found;
      r.address = AddressPlus(set.modules[r.module].base, entry->rva);
      return r;
    }
    for (uint32_t i = 0; i < r.forwarders; ++i) {
      if (passed[i] == entry) {
        r.status = ResolveStatus::ForwarderLoop;
        return r;
      }
    }
    if (r.forwarders == kMaxForwarders) {
      r.status = ResolveStatus::TooManyForwarders;
      return r;
    }
    passed[r.forwarders++] = entry;
    char module[kMaxImageText];
    if (entry->forwarder == nullptr) {
      r.status = ResolveStatus::ForwarderUnreadable;
      return r;
    }
    if (!ParseForwarder(entry->forwarder, module, &r.last)) {
      r.status = ResolveStatus::ForwarderMalformed;
      return r;
    }
    r.module = FindModuleByName(set, module, 0);
    if (r.module == set.count) {
      r.status = ResolveStatus::ModuleNotLoaded;
      return r;
    }
  }
}
