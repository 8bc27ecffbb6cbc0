#include "loader_entries.h"

namespace {

#ifdef _WIN64
constexpr uint32_t kLoaderDataOffsetInPeb = 0x18;
constexpr uint32_t kLoadOrderListOffset = 0x10; // in the loader data
#else
constexpr uint32_t kLoaderDataOffsetInPeb = 0x0C;
constexpr uint32_t kLoadOrderListOffset = 0x0C; // in the loader data
#endif

LIST_ENTRY* LoadOrderList() {
  uint8_t* peb;
#ifdef _WIN64
  __asm__("movq %%gs:0x60, %0" : "=r"(peb)); // the thread's block holds the process's at 0x60
#else
  __asm__("movl %%fs:0x30, %0" : "=r"(peb)); // the thread's block holds the process's at 0x30
#endif
  auto* loaderData = *reinterpret_cast<uint8_t**>(peb + kLoaderDataOffsetInPeb);
  return reinterpret_cast<LIST_ENTRY*>(loaderData + kLoadOrderListOffset);
}

std::wstring Wide(const std::string& text) {
  // The length of -1 converts the terminator too, so "abc" needs 4 characters and is cut back to
  // 3. A failed conversion gives an empty text.
  std::wstring wide(text.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length - 1 : 0);
  return wide;
}

std::string Narrow(const LoaderName& name) {
  int count = name.length / sizeof(wchar_t);
  std::string text(4 * count + 1, '\0');
  int length = WideCharToMultiByte(CP_ACP, 0, name.buffer, count, &text[0], static_cast<int>(text.size()), nullptr,
                                   nullptr);
  text.resize(length > 0 ? length : 0);
  return text;
}

} // namespace

LoaderEntry* FindLoaderEntry(const std::string& name) {
  LIST_ENTRY* head = LoadOrderList();
  // The list is circular and its head belongs to no module, so the walk ends on returning to it.
  for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    auto* entry = CONTAINING_RECORD(link, LoaderEntry, inLoadOrder);
    if (lstrcmpiA(Narrow(entry->baseName).c_str(), name.c_str()) == 0) return entry;
  }
  return nullptr;
}

void RenameLoaderEntry(LoaderEntry& entry, const std::string& fileName) {
  std::string full = FullName(entry);
  std::wstring path = Wide(full.substr(0, full.find_last_of('\\') + 1) + fileName);
  // The loader keeps the base name inside the full name's buffer; so does this. Never freed: the
  // entry holds it for the rest of the process's life.
  size_t bytes = (path.size() + 1) * sizeof(wchar_t);
  auto* buffer = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  path.copy(buffer, path.size());
  // For C:\a\new.dll, baseAt is 5 and bytes is 26: the full name gets length 24 and maximum 26,
  // the base name 14 and 16. Only the maximum counts the terminator, which the zeroed allocation
  // supplies.
  size_t baseAt = path.find_last_of(L'\\') + 1;
  entry.fullName = {static_cast<uint16_t>(path.size() * sizeof(wchar_t)), static_cast<uint16_t>(bytes), buffer};
  entry.baseName = {static_cast<uint16_t>((path.size() - baseAt) * sizeof(wchar_t)),
                    static_cast<uint16_t>(bytes - baseAt * sizeof(wchar_t)), buffer + baseAt};
}

std::string FullName(const LoaderEntry& entry) { return Narrow(entry.fullName); }
