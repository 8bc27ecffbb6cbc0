// Writes the seed corpus: small crafted inputs, one file each, in the layout each target reads
// (see the comment at the top of each fuzz_*.cpp).
// Usage: make_corpus <corpus directory>; corpus/README.md says what each seed exercises.
#include <sys/stat.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/export_builder.h"
#include "tests/support/import_builder.h"
#include "tests/support/pe_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set by main before the seed writers run. Write reads it for each path, so no seed can be written
// earlier.
std::string g_root;

// Writes one seed to <root>/<target>/<name>, replacing a file of that name. Seeds of different
// targets may share a name, as address_wraps does for walks and hooks, because each target has its
// own directory.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = g_root + "/" + target;
  // The result is ignored because the directory exists from the second seed of a target on. If it
  // could not be made at all, the fopen below fails and reports the path.
  mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  // An empty seed passes, since 0 bytes asked and 0 written are equal. A short write ends the
  // whole run with exit code 1, and the seeds written before it stay on disk.
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

// Low byte first, whatever the host's byte order. Append32 builds on this, so a mask of 0xCC
// becomes the bytes CC 00 00 00 and, applied by pos % 4, changes one position in four.
void Append16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append32(Bytes& out, uint32_t value) {
  Append16(out, static_cast<uint16_t>(value));
  Append16(out, static_cast<uint16_t>(value >> 16));
}

// The width byte and a module base or delta as the whole-file targets take them (fuzz_input.h).
void AppendWidthAndAddress(Bytes& out, CodeWidth width, uint64_t address) {
  out.push_back(width == CodeWidth::Bits64 ? 1 : 0);
  Append32(out, static_cast<uint32_t>(address));
  if (width == CodeWidth::Bits64) Append32(out, static_cast<uint32_t>(address >> 32));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// A built image whose first section's raw data holds no 0 and no 0xFF byte.
Bytes Code(const PeBuilder& builder) {
  Bytes image = builder.Build();
  for (uint32_t i = 0x400; i < 0x600 && i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x10 + i % 0x40);
  return image;
}

void Planner(const char* name, uint64_t base, uint32_t mask, const Bytes& image,
             CodeWidth width = CodeWidth::Bits32) {
  Bytes input;
  AppendWidthAndAddress(input, width, base);
  Append32(input, mask);
  Append(input, image);
  Write("planner", name, input);
}

void WritePlannerSeeds() {
  Planner("plain", 0x10000000, 0, Code(PeBuilder()));
  Planner("patched_system_dll", 0x00400000, 0xCC, Code(PeBuilder().Iat(0x1000, 0x10)));
  Planner("every_byte_differs", 0x10000000, 0xFFFFFFFF, Code(PeBuilder()));
  Planner("raw_cut_by_file_end", 0x10000000, 0x01010101, Code(PeBuilder().FileSize(0x480)));
  Planner("larger_optional_header", 0x10000000, 0xCC, Code(PeBuilder().OptionalHeaderSize(0xF0)));
  Planner("base_near_the_top", 0xFFFFF000, 0, Code(PeBuilder()));
  Planner("iat_larger_than_section", 0x10000000, 0, Code(PeBuilder().Iat(0x1000, 0x101)));
  Planner("truncated_headers", 0x10000000, 0, Code(PeBuilder().FileSize(0x100)));

  // PE32+ headers read by a 64-bit debuggee.
  const CodeWidth wide = CodeWidth::Bits64;
  const uint64_t base = 0x7FFE10000000ull;
  Planner("pe32plus_plain", base, 0xCC, Code(PeBuilder(wide)), wide);
  Planner("pe32plus_optional_header_cut", base, 0, Code(PeBuilder(wide).FileSize(0x80 + 24 + 60)), wide);
  Planner("pe32plus_optional_header_declared_short", base, 0, Code(PeBuilder(wide).OptionalHeaderSize(0x50)), wide);
  // 16 directories declared, room for 4: the IAT's and the relocations' lie past the declared size.
  Planner("pe32plus_directories_past_declared_size", base, 0xCC,
          Code(PeBuilder(wide).OptionalHeaderSize(112 + 4 * 8).Iat(0x1000, 0x10).Relocations(0x1100, 8)), wide);
  Planner("pe32plus_directory_count_huge", base, 0xCC,
          Code(PeBuilder(wide).DirectoryCount(0xFFFFFFFF).Iat(0x1000, 0x10)), wide);
  Planner("pe32plus_image_base_near_2_64", base, 0, Code(PeBuilder(wide).ImageBase(0xFFFFFFFFFFFF0000ull)), wide);
  Planner("pe32plus_loaded_near_the_top", 0x7FFFFFFFF000ull, 0, Code(PeBuilder(wide)), wide);
  Planner("pe32plus_loaded_near_2_64", 0xFFFFFFFFFFFFF000ull, 0, Code(PeBuilder(wide)), wide);
  Planner("pe32_in_a_64_bit_debuggee", base, 0, Code(PeBuilder()), wide);
  Planner("pe32plus_base_wraps_past_2_64", 0xFFFFFFFFFFFFFFF0ull, 0, Code(PeBuilder(wide)), wide);
}

// Relocation seeds share one layout: code, relocation table (file offset 0x600), data.
PeBuilder RelocLayout(CodeWidth width = CodeWidth::Bits32) {
  PeBuilder builder(width);
  builder.ClearSections()
      .AddSection({0x1000, 0x300, 0x400, 0x200})
      .AddSection({0x2000, 0x200, 0x600, 0x200})
      .AddSection({0x3000, 0x200, 0x800, 0x200});
  return builder;
}

Bytes RelocImage(const Bytes& table, uint32_t directoryRva = 0x2000, PeBuilder builder = RelocLayout()) {
  builder.Directory(5, directoryRva, static_cast<uint32_t>(table.size()));
  Bytes image = Code(builder);
  for (size_t i = 0; i < table.size(); ++i) image[0x600 + i] = table[i];
  return image;
}

// One relocation block: page RVA, block size, then 16-bit entries with the type in the top 4 bits
// and the offset into the page in the low 12. With size 0 the true size is stored, 20 for six
// entries; another value is stored as given, to make blocks that lie about their length.
Bytes Block(uint32_t page, const std::vector<uint16_t>& entries, uint32_t size = 0) {
  Bytes block;
  Append32(block, page);
  Append32(block, size != 0 ? size : 8 + 2 * static_cast<uint32_t>(entries.size()));
  for (uint16_t entry : entries) Append16(block, entry);
  return block;
}

Bytes Join(Bytes a, const Bytes& b) {
  Append(a, b);
  return a;
}

void Relocations(const char* name, uint64_t delta, const Bytes& image, CodeWidth width = CodeWidth::Bits32) {
  Bytes input;
  AppendWidthAndAddress(input, width, delta);
  Append(input, image);
  Write("relocations", name, input);
}

void WriteRelocationSeeds() {
  const uint32_t delta = 0x0012F000;
  const Bytes everyType = Block(0x1000, {0x3010, 0x1020, 0x2030, 0x4040, 0x8000, 0x0000});
  Relocations("every_type", delta, RelocImage(everyType));
  Relocations("delta_zero", 0, RelocImage(everyType));
  Relocations("other_section", delta, RelocImage(Block(0x3000, {0x3008})));
  Relocations("block_smaller_than_header", delta, RelocImage(Join(Block(0x1000, {}, 4), Block(0x1000, {0x3010}))));
  Relocations("block_past_directory", delta, RelocImage(Join(Block(0x1000, {0x3010}), Block(0x1000, {0x3020}, 0x20))));
  Relocations("unknown_types", delta, RelocImage(Block(0x1000, {0x5010, 0xA018, 0x3020})));
  Relocations("highadj_last", delta, RelocImage(Block(0x1000, {0x3010, 0x4020})));
  Relocations("straddles_raw_end", delta, RelocImage(Block(0x1000, {0x31FD, 0x21FE})));
  Relocations("page_wraps", delta, RelocImage(Block(0xFFFFFFF0, {0x3010})));
  Relocations("directory_outside", delta, RelocImage(Block(0x1000, {0x3010}), 0x5000));
  Relocations("empty_directory", delta, RelocImage(Bytes{}, 0x5000));
  Relocations("sections_out_of_order", delta,
              RelocImage(Block(0x1000, {0x3010}), 0x2000, RelocLayout().AddSection({0x500, 0x100, 0xA00, 0x100})));

  // DIR64 fields of a PE32+ image: one whole, one in the raw data's last 8 bytes, one crossing its end.
  const CodeWidth wide = CodeWidth::Bits64;
  const uint64_t wideDelta = 0x00007FF000000000ull;
  const Bytes dir64 = Block(0x1000, {0xA010, 0xA1F8, 0xA1FC, 0x3020, 0x0000});
  Relocations("pe32plus_dir64_at_the_raw_end", wideDelta, RelocImage(dir64, 0x2000, RelocLayout(wide)), wide);
  Relocations("pe32plus_every_type", wideDelta, RelocImage(everyType, 0x2000, RelocLayout(wide)), wide);
  Relocations("pe32plus_sections_out_of_order", wideDelta,
              RelocImage(dir64, 0x2000, RelocLayout(wide).AddSection({0x500, 0x100, 0xA00, 0x100})), wide);
  Relocations("pe32plus_delta_wraps", 0xFFFFFFFFFFFF0000ull, RelocImage(dir64, 0x2000, RelocLayout(wide)), wide);
}

// One scripted disassembler reply. Walks and Hooks write its members in this order, with a length
// byte ahead of the bytes, so a reply can carry at most 255 of them.
struct Answer {
  std::string dump;
  std::string result;
  std::string comment;
  Bytes bytes;
};

// A text field as FuzzHost reads it: a length byte and the text, or 0x80 and 256 bytes.
void AppendField(Bytes& out, const std::string& text) {
  if (text.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return;
  }
  // From 128 characters on, the text is repeated or cut to fill 256 bytes exactly, with no
  // terminator added. The modulo cannot divide by 0 here, because shorter texts have already
  // returned.
  out.push_back(0x80);
  for (size_t i = 0; i < 256; ++i) out.push_back(static_cast<uint8_t>(text[i % text.size()]));
}

void Walks(const char* name, uint32_t start, uint16_t length, uint16_t fileOffsetShift, uint8_t stopAfter,
           const Bytes& memory, const std::vector<Answer>& answers) {
  constexpr uint16_t kHeaderSize = 13;
  Bytes input;
  Append32(input, start);
  Append16(input, length);
  // The file is the whole input; the memory copy starts right behind the header in it.
  Append16(input, static_cast<uint16_t>(kHeaderSize + fileOffsetShift));
  Append16(input, length);
  Append16(input, static_cast<uint16_t>(memory.size()));
  input.push_back(stopAfter);
  Append(input, memory);
  for (const Answer& a : answers) {
    AppendField(input, a.dump);
    AppendField(input, a.result);
    AppendField(input, a.comment);
    input.push_back(static_cast<uint8_t>(a.bytes.size()));
    Append(input, a.bytes);
  }
  Write("walks", name, input);
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

void WriteWalkSeeds() {
  constexpr uint8_t kNever = 0xFF;
  // Five XOR instructions of 2, 2, 2, 4 and 2 bytes fill the stretch of 12. With shift 0 the hook
  // search sees no difference, so this seed is about the XOR sweep.
  const Bytes xors = {0x31, 0xC0, 0x31, 0xC9, 0x34, 0x05, 0x66, 0x35, 0x34, 0x12, 0x33, 0xC0};
  Walks("xor_selection", 0x401000, 12, 0, kNever, xors,
        {{"31C0", "XOR EAX,EAX", "", {0x31, 0xC0}},
         {"31C9", "XOR ECX,ECX", "", {0x31, 0xC9}},
         {"34 05", "XOR AL,5", "", {0x34, 0x05}},
         {"66:35 3412", "XOR AX,1234", "", {0x66, 0x35, 0x34, 0x12}},
         {"33C0", "XOR EAX,EAX", "", {0x33, 0xC0}}});
  Bytes code;
  // The values 0x41 to 0x60 ascend by one, so neighbours differ and none is 0. The last byte is
  // compared with what follows the copy in the input, the first answer's length byte.
  for (uint8_t i = 0; i < 32; ++i) code.push_back(static_cast<uint8_t>(0x41 + i));
  // Shifted by one byte against the file, every byte differs.
  const std::vector<Answer> mixed = {{"8BFF", "MOV EDI,EDI", "", {0x8B, 0xFF}},
                                     {"E8 1A2B0000", "CALL 00403B1F", "", {0xE8}},
                                     {"64:A1 00000000", "MOV EAX,FS:[0]", "", {0x64, 0xA1}},
                                     {"", "", "", {}},
                                     {"3", "?", "", {}}};
  const Bytes head(code.begin(), code.begin() + 8);
  Walks("hook_differences", 0x401000, 32, 1, kNever, code, mixed);
  Walks("stop_requested", 0x401000, 32, 1, 2, code, mixed);
  // The stretch claims 32 bytes but the copy holds 8, so the search has to end at the shorter of
  // the two.
  Walks("memory_shorter_than_stretch", 0x401000, 32, 1, kNever, head, mixed);
  // The stretch begins 8 bytes below the top of the address space and would run 24 bytes past it.
  Walks("address_wraps", 0xFFFFFFF8, 32, 1, kNever, code, mixed);
  Walks("unterminated_fields", 0x401000, 8, 1, kNever, head,
        {{Repeat("31", 128), std::string(256, 'X'), std::string(256, 'c'), {0x31}},
         {std::string(256, '1'), "XOR", std::string(256, '%'), {}}});
  // The stretch ends after 3 bytes of a 5-byte instruction, while the answer returns all 5, so the
  // reported length reaches beyond the memory copy.
  Walks("last_instruction_past_the_end", 0x401000, 3, 1, kNever, {0x35, 0x78, 0x56},
        {{"35 78563412", "XOR EAX,12345678", "", {0x35, 0x78, 0x56, 0x34, 0x12}}});
}

void Exports(const char* name, uint32_t probe, const Bytes& image, CodeWidth width = CodeWidth::Bits32) {
  Bytes input = {static_cast<uint8_t>(width == CodeWidth::Bits64 ? 1 : 0)};
  Append32(input, probe);
  Append(input, image);
  Write("exports", name, input);
}

ExportSpec ExportSample() {
  ExportSpec spec;
  spec.base = 5;
  spec.functions = {{0x1100, ""}, {0x1200, ""}, {0x1300, ""}, {0, "NTDLL.RtlAllocateHeap"}, {0, ""}, {0x1400, ""}};
  spec.names = {{"Alpha", 0}, {"Beta", 1}, {"BetaAlias", 1}, {"Gamma", 5}, {"HeapAlloc", 3}};
  return spec;
}

// The sample image with a 32-bit field of its export directory overwritten.
Bytes SpoiledExports(uint32_t field, uint32_t value) {
  Bytes image = ExportImage(ExportSample());
  Put32(image, kExportFileOffset + field, value);
  return image;
}

void WriteExportSeeds() {
  ExportLayout layout;
  const Bytes sample = ExportImage(ExportSample(), &layout);
  Exports("sample", 0x1105, sample);
  Exports("probe_below_every_export", 0x1050, sample);
  Exports("functions_count_huge", 0x1105, SpoiledExports(20, 0xFFFFFFFF));
  Exports("names_count_huge", 0x1105, SpoiledExports(24, 0x80000000));
  Exports("address_table_at_the_top", 0x1105, SpoiledExports(28, 0xFFFFFFF8));
  Exports("name_rva_outside", 0x1105, SpoiledExports(layout.names, 0x7000));
  Bytes unterminated = sample;
  for (uint32_t i = 1; i <= 4; ++i) unterminated[unterminated.size() - i] = 'x';
  Put32(unterminated, kExportFileOffset + layout.names + 12, kExportRva + kExportSectionSize - 4);
  Exports("name_unterminated_at_file_end", 0x1105, unterminated);
  Bytes outOfRange = sample;
  Put16(outOfRange, kExportFileOffset + layout.ordinals, 6);
  Exports("name_ordinal_out_of_range", 0x1105, outOfRange);
  Bytes outside = sample;
  Put32(outside, 0x80 + 24 + 96, 0x5000);
  Exports("directory_outside", 0x1105, outside);
  ExportSpec longTexts;
  longTexts.functions = {{0x1100, ""}, {0, "LONG." + std::string(300, 'f')}};
  longTexts.names = {{std::string(300, 'n'), 0}};
  Exports("long_texts", 0x1100, ExportImage(longTexts));
  Exports("section_at_the_top", 0xFFFFFFFF, PeBuilder().AddSection({0xFFFFF000, 0x2000, 0x600, 0x200}).Build());
}

// A hook search input (fuzz_hooks.cpp): the width, then the memory copy is code followed by an
// export directory at RVA 0x1100 (the code's RVA is 0x1000), the original code after the answers.
void Hooks(const char* name, bool wide, uint32_t start, const Bytes& code, const Bytes& patched,
           const std::vector<Answer>& answers, const ExportSpec* spec) {
  constexpr uint16_t kHeaderSize = 27;
  constexpr uint32_t kCodeRva = 0x1000;
  ExportLayout layout;
  Bytes memory = patched;
  memory.resize(0x100, 0x90);
  if (spec != nullptr) Append(memory, BuildExportDirectory(*spec, kCodeRva + 0x100, &layout));
  Bytes tail;
  for (const Answer& a : answers) {
    AppendField(tail, a.dump);
    AppendField(tail, a.result);
    AppendField(tail, a.comment);
    tail.push_back(static_cast<uint8_t>(a.bytes.size()));
    Append(tail, a.bytes);
  }
  Bytes input = {static_cast<uint8_t>(wide ? 1 : 0)};
  Append32(input, start);
  Append16(input, static_cast<uint16_t>(code.size()));
  Append16(input, static_cast<uint16_t>(kHeaderSize + memory.size() + tail.size()));
  Append16(input, static_cast<uint16_t>(code.size()));
  Append16(input, static_cast<uint16_t>(memory.size()));
  Append16(input, static_cast<uint16_t>(kCodeRva)); // base = start - 0x1000
  Append16(input, static_cast<uint16_t>(kCodeRva));
  Append16(input, static_cast<uint16_t>(kCodeRva + code.size()));
  Append32(input, spec != nullptr ? kCodeRva + 0x100 : 0);
  Append32(input, spec != nullptr ? layout.size : 0);
  Append(input, memory);
  Append(input, tail);
  Append(input, code);
  Write("hooks", name, input);
}

void WriteHookSeeds() {
  Bytes code;
  for (uint32_t i = 0; i < 0x100; ++i) code.push_back(static_cast<uint8_t>(0x41 + i % 0x40));
  for (uint32_t i = 0x3B; i < 0x40; ++i) code[i] = 0x90; // free bytes above the function at 0x40
  code[0x40] = 0x8B;
  code[0x41] = 0xFF;
  const Bytes call = {0xE8, 0x9B, 0x00, 0x11, 0x22};
  std::copy(call.begin(), call.end(), code.begin() + 0x90);
  ExportSpec spec;
  spec.functions = {{0x1000, ""}, {0x1040, ""}, {0x1080, ""}, {0x10C0, ""}, {0, "NTDLL.RtlAllocateHeap"}};
  spec.names = {{"first", 0}, {"hot", 1}, {"third", 2}, {"forwarded", 4}};

  auto patch = [&code](std::vector<std::pair<uint32_t, Bytes>> writes) {
    Bytes out = code;
    for (const auto& w : writes) std::copy(w.second.begin(), w.second.end(), out.begin() + w.first);
    return out;
  };
  const Bytes patched = patch({{0x00, {0x68, 0x00, 0x00, 0xA3, 0x00, 0xC3}},
                               {0x3B, {0xE9, 0x00, 0xEC, 0x9A, 0x9D, 0xEB, 0xF9}},
                               {0x93, {0x38, 0x9D}},
                               {0xC0, {0x8B}},
                               {0xC4, {0x90, 0x90}},
                               {0xE0, {0xFF, 0x25, 0x00, 0x50, 0x40, 0x00}},
                               {0xF0, {0xEB, 0xC9}}});
  const std::vector<Answer> answers = {{"68 0000A300", "PUSH 0A30000", "", {0x68}},
                                       {"C3", "RETN", "", {0xC3}},
                                       {"E9 00EC9A9D", "JMP 00A30000", "", {0xE9}},
                                       {"EB F9", "JMP SHORT", "", {0xEB, 0xF9}},
                                       {"389D", "CMP", "", {0x38, 0x9D}},
                                       {"8B3D 44434241", "MOV EDI,[41424344]", "", {0x8B, 0x3D}},
                                       {"FF25 00504000", "JMP [405000]", "", {0xFF, 0x25}},
                                       {"EB C9", "JMP SHORT", "", {0xEB, 0xC9}}};
  Hooks("hooks_explained", false, 0x63081000, code, patched, answers, &spec);
  Hooks("no_exports", false, 0x63081000, code, patched, answers, nullptr);
  Hooks("address_wraps", false, 0xFFFFFF80, code, patched, answers, &spec);
  Hooks("zero_places_only", false, 0x63081000, code, patch({{0x10, {0x00, 0x00}}, {0x50, {0x00}}}), {}, &spec);
  ExportSpec spoiled = spec;
  spoiled.names.push_back({"spoiled", 9}); // a name's ordinal past the address table
  Hooks("name_ordinal_out_of_range", false, 0x63081000, code, patched, answers, &spoiled);
  Bytes every = code;
  for (uint8_t& b : every) b = static_cast<uint8_t>(b ^ 0x5A);
  Hooks("every_byte_differs", false, 0x63081000, code, every, {}, &spec);

  // 64-bit code: an absolute jump through RIP+0, a REX.B register, a pushed slot completed by a
  // store, a jump through an unreadable RIP-relative pointer, a hot patch.
  const Bytes wide = patch({{0x00, {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x00}},
                            {0x20, {0x49, 0xBB, 0x00, 0x20, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x00, 0x41, 0xFF, 0xE3}},
                            {0x3B, {0xE9, 0x00, 0xEC, 0x9A, 0x9D, 0xEB, 0xF9}},
                            {0x60, {0x68, 0x00, 0x10, 0x00, 0x80, 0xC7, 0x44, 0x24, 0x04, 0xFE, 0x7F, 0x00, 0x00, 0xC3}},
                            {0xA0, {0x48, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xD0}},
                            {0xE0, {0xFF, 0x25, 0x00, 0x50, 0x40, 0x00}}});
  Hooks("hooks64_explained", true, 0x63081000, code, wide, {}, &spec);
  Hooks("hooks64_address_wraps", true, 0xFFFFFF80, code, wide, {}, &spec);
}

// A module that exports (at RVA 0x2000) and imports (at 0x2200) through its .rdata: loaded as
// "self.dll" and as "other.dll" by fuzz_imports, its imports resolve in its own exports.
constexpr uint32_t kRdataRva = 0x2000;
constexpr uint32_t kRdataOffset = 0x600;
constexpr uint32_t kRdataSize = 0x400;
constexpr uint32_t kImportsRva = 0x2200;

ExportSpec SelfExports() {
  ExportSpec spec;
  spec.functions = {{0x1100, ""},                             // #1 Plain
                    {0, "other.Plain"},                       // #2 ToOther
                    {0, "self.Loop"},                         // #3 Loop
                    {0, "other.Chain2"},                      // #4 ChainStart
                    {0, "self.Plain"},                        // #5 Chain2
                    {0, "SELF.#1"},                           // #6 OrdinalForwarder
                    {0, "api-ms-win-core-file-l1-1-0.Plain"}, // #7 ToApiSet
                    {0, "self"}};                             // #8 Malformed
  spec.names = {{"Chain2", 4},           {"ChainStart", 3}, {"Loop", 2},     {"Malformed", 7},
                {"OrdinalForwarder", 5}, {"Plain", 0},      {"ToApiSet", 6}, {"ToOther", 1}};
  return spec;
}

ImportBuilder SelfImports(CodeWidth width = CodeWidth::Bits32) {
  ImportBuilder imports(width);
  imports.Module("self.dll").Name("Plain", 5).Name("ToOther", 7).Name("Loop", 2).Name("ChainStart", 1);
  imports.Name("OrdinalForwarder", 4).Name("ToApiSet", 6).Name("Malformed", 3).Ordinal(1).Name("Missing");
  imports.Module("OTHER").Name("Plain");
  imports.Module("api-ms-win-core-file-l1-1-0.dll").Name("Plain");
  imports.Module("notloaded.dll").Ordinal(5);
  return imports;
}

struct Module {
  Bytes image;
  ImportLayout imports;
};

constexpr TestSection kRdata = {kRdataRva, kRdataSize, kRdataOffset, kRdataSize, kReadOnlySection, ".rdata"};

// The builder's sections, one of them kRdata: every byte behind the headers neither 0 nor 0xFF,
// but .rdata, which holds the export directory and the imports.
Module TablesModule(PeBuilder builder, const ImportBuilder& imports = SelfImports(),
                    const ExportSpec& exports = SelfExports()) {
  ExportLayout layout;
  const Bytes directory = BuildExportDirectory(exports, kRdataRva, &layout);
  // 0x64 bytes are five 20-byte descriptors: the four modules of SelfImports and the zero one that
  // ends them.
  builder.Directory(0, kRdataRva, layout.size).Directory(1, kImportsRva, 0x64);
  Module module{builder.Build(), {}};
  // Has to run before the two tables are written, as it clears .rdata and would wipe them. The
  // export directory is then copied up to 0x200 bytes, so it cannot run into the imports behind
  // it.
  for (size_t i = 0x400; i < module.image.size(); ++i) {
    const bool rdata = i >= kRdataOffset && i < kRdataOffset + kRdataSize;
    module.image[i] = rdata ? 0 : static_cast<uint8_t>(0x10 + i % 0x40);
  }
  for (size_t i = 0; i < directory.size() && i < kImportsRva - kRdataRva; ++i)
    module.image[kRdataOffset + i] = directory[i];
  module.imports = imports.Write(module.image, kImportsRva, kRdataOffset + (kImportsRva - kRdataRva));
  return module;
}

PeBuilder TablesLayout(CodeWidth width = CodeWidth::Bits32) {
  PeBuilder builder(width);
  builder.AddSection(kRdata);
  return builder;
}

void Imports(const char* name, uint32_t mask, uint8_t flags, const Bytes& image, CodeWidth width = CodeWidth::Bits32) {
  Bytes input;
  AppendWidthAndAddress(input, width, width == CodeWidth::Bits64 ? 0x7FF640000000ull : 0x00400000);
  Append32(input, mask);
  input.push_back(flags);
  Append(input, image);
  Write("imports", name, input);
}

// PE32+ imports: 8-byte slots bound as the loader binds them, thunks with bit 63 and garbage in
// the bits a name RVA leaves free, a lookup table that runs off the file.
void WritePe32PlusImportSeeds() {
  const CodeWidth wide = CodeWidth::Bits64;
  const uint64_t plain = 0x7FF640001100ull;
  const uint64_t other = 0x7FFE70001100ull;
  Module bound = TablesModule(TablesLayout(wide), SelfImports(wide));
  const std::vector<std::vector<uint64_t>> iats = {
      {plain, other, 0, plain, plain, plain, 0, plain, 0}, {other}, {plain}, {0}};
  for (size_t m = 0; m < iats.size(); ++m)
    for (size_t i = 0; i < iats[m].size(); ++i)
      Put64(bound.image, bound.imports.Offset(bound.imports.iatRvas[m] + 8 * static_cast<uint32_t>(i)), iats[m][i]);
  Imports("pe32plus_resolved", 0, 0, bound.image, wide);
  Imports("pe32plus_memory_half_unreadable", 0x01000000, 2, TablesModule(TablesLayout(wide), SelfImports(wide)).image,
          wide);

  Module garbage = bound;
  const uint32_t lookup = garbage.imports.lookupRvas[0];
  // Entry 7 an ordinal with bits between 16 and 62 set; entry 0 a name RVA with its upper half set.
  Put64(garbage.image, garbage.imports.Offset(lookup + 7 * 8), 0x8000123400000001ull);
  Put64(garbage.image, garbage.imports.Offset(lookup),
        0x0000000100000000ull | Get32(garbage.image, garbage.imports.Offset(lookup)));
  Imports("pe32plus_thunk_bit63_and_garbage", 0, 0, garbage.image, wide);

  Module cut = TablesModule(TablesLayout(wide), SelfImports(wide));
  const uint32_t rawEnd = kRdataOffset + kRdataSize;
  Put32(cut.image, cut.imports.Offset(kImportsRva), kRdataRva + kRdataSize - 16);
  Put64(cut.image, rawEnd - 16, 0x8000000000000001ull);
  Put64(cut.image, rawEnd - 8, 0x8000000000000002ull);
  Imports("pe32plus_lookup_table_cut", 0, 0, cut.image, wide);
  Imports("pe32plus_directory_count_huge", 0, 0,
          TablesModule(TablesLayout(wide).DirectoryCount(0xFFFFFFFF), SelfImports(wide)).image, wide);
  Imports("pe32_in_a_64_bit_debuggee", 0, 0, TablesModule(TablesLayout()).image, wide);
}

void WriteImportSeeds() {
  // The IATs in the file hold what the loader puts there (memory is the file): every sound slot
  // is bound, through a forwarder chain, an ordinal forwarder, an API set or another name.
  Module bound = TablesModule(TablesLayout());
  const uint32_t plain = 0x00401100;
  const std::vector<std::vector<uint32_t>> iats = {
      {plain, 0x70001100, 0, plain, plain, plain, 0, plain, 0}, {0x70001100}, {plain}, {0}};
  for (size_t m = 0; m < iats.size(); ++m)
    for (size_t i = 0; i < iats[m].size(); ++i)
      Put32(bound.image, bound.imports.Offset(bound.imports.iatRvas[m] + 4 * static_cast<uint32_t>(i)), iats[m][i]);
  Imports("resolved", 0, 0, bound.image);
  Imports("exports_unreadable", 0, 1, TablesModule(TablesLayout()).image);
  Imports("memory_half_unreadable", 0x01000000, 2, TablesModule(TablesLayout()).image);
  ImportBuilder iatOnly;
  iatOnly.Module("self.dll").Name("Plain").Ordinal(1).WithoutLookupTable();
  Imports("no_lookup_table", 0, 0, TablesModule(TablesLayout(), iatOnly).image);

  Module m = TablesModule(TablesLayout());
  const uint32_t rawEnd = kRdataOffset + kRdataSize;
  // Descriptor 2's name, and descriptor 0's lookup table, run to the end of the file.
  Module unterminated = m;
  Put32(unterminated.image, unterminated.imports.Offset(kImportsRva + 2 * 20 + 12), kRdataRva + kRdataSize - 3);
  for (uint32_t i = rawEnd - 3; i < rawEnd; ++i) unterminated.image[i] = 'n';
  Imports("name_unterminated", 0, 0, unterminated.image);
  // A function's name of 300 characters, longer than any kept, that runs to the end of the file.
  ImportBuilder two;
  two.Module("self.dll").Name("Plain").Name("Long");
  Module longName = TablesModule(TablesLayout(), two);
  Put32(longName.image, longName.imports.Offset(longName.imports.lookupRvas[0] + 4), kRdataRva + kRdataSize - 302);
  for (uint32_t i = rawEnd - 300; i < rawEnd; ++i) longName.image[i] = 'n';
  Imports("name_long_unterminated", 0, 0, longName.image);
  Module cut = m;
  Put32(cut.image, cut.imports.Offset(kImportsRva), kRdataRva + kRdataSize - 8);
  Put32(cut.image, rawEnd - 8, 0x80000001);
  Put32(cut.image, rawEnd - 4, 0x80000002);
  Imports("lookup_table_cut", 0, 0, cut.image);
  Module outside = m;
  Put32(outside.image, outside.imports.Offset(kImportsRva + 16), 0x4000 - 8);
  Imports("iat_outside_image", 0, 0, outside.image);
  Module hint = m;
  Put32(hint.image, hint.imports.Offset(hint.imports.lookupRvas[0] + 4), 0x3800);
  Put32(hint.image, hint.imports.Offset(hint.imports.lookupRvas[0] + 8), kRdataRva + kRdataSize - 1);
  Imports("hint_outside", 0, 0, hint.image);
  // The directory moved to the last 60 bytes of the raw data, three copies of descriptor 0
  // there, and no terminator before the end of the file.
  Module endless = m;
  for (uint32_t k = 0; k < 3; ++k)
    std::copy_n(endless.image.begin() + endless.imports.Offset(kImportsRva), 20,
                endless.image.begin() + (rawEnd - 60 + 20 * k));
  Put32(endless.image, 0x80 + 24 + 96 + 8, kRdataRva + kRdataSize - 60);
  Imports("descriptors_to_the_end", 0, 0, endless.image);

  ExportSpec deep;
  for (uint32_t i = 0; i < 18; ++i) {
    deep.functions.push_back({0, "self.f" + std::to_string(i + 1)});
    deep.names.push_back({"f" + std::to_string(i), static_cast<uint16_t>(i)});
  }
  deep.functions.push_back({0x1100, ""});
  deep.names.push_back({"f18", 18});
  ImportBuilder deepImports;
  deepImports.Module("self.dll").Name("f0").Name("f2").Name("f18");
  Imports("forwarders_too_deep", 0, 0, TablesModule(TablesLayout(), deepImports, deep).image);
  WritePe32PlusImportSeeds();
}

// Code at 0x1000, the tables' .rdata at 0x2000, further code at 0x3000 (.itext), an executable
// and writable section at 0x3800 (.text2), data at 0x4000.
PeBuilder SectionsLayout(TestSection itext = {0x3000, 0x400, 0xA00, 0x200, kCodeSection, ".itext"},
                         uint32_t sizeOfImage = 0x5000, TestSection first = {0x1000, 0x100, 0x400, 0x200},
                         CodeWidth width = CodeWidth::Bits32) {
  PeBuilder builder(width);
  builder.SizeOfImage(sizeOfImage)
      .ClearSections()
      .AddSection(first)
      .AddSection(kRdata)
      .AddSection(itext)
      .AddSection({0x3800, 0x100, 0xC00, 0x100, 0xE0000020, ".text2"})
      .AddSection({0x4000, 0x100, 0xD00, 0x100, kDataSection, ".data"});
  return builder;
}

Bytes SectionsModule(PeBuilder builder = SectionsLayout()) {
  return TablesModule(builder, SelfImports(builder.Width())).image;
}

void SectionsEat(const char* name, uint64_t base, uint32_t mask, const Bytes& image,
                 CodeWidth width = CodeWidth::Bits32) {
  Bytes input;
  AppendWidthAndAddress(input, width, base);
  Append32(input, mask);
  Append(input, image);
  Write("sections_eat", name, input);
}

void WriteSectionsEatSeeds() {
  SectionsEat("three_code_sections", 0x10000000, 0, SectionsModule());
  // A first section of 32 bytes: the stop rule ends the search in .itext.
  SectionsEat("every_byte_differs", 0x10000000, 0xFFFFFFFF,
              SectionsModule(SectionsLayout({0x3000, 0x400, 0xA00, 0x200, kCodeSection, ".itext"}, 0x5000,
                                            {0x1000, 0x20, 0x400, 0x200})));
  SectionsEat("eat_patched", 0x10000000, 0x00000100, SectionsModule());
  SectionsEat("iat_opens_further_section", 0x10000000, 0xCC, SectionsModule(SectionsLayout().Iat(0x3000, 0x10)));
  SectionsEat("no_virtual_size", 0x10000000, 0x01, SectionsModule(SectionsLayout({0x3000, 0, 0xA00, 0x200})));
  SectionsEat("section_past_image", 0x10000000, 0x01,
              SectionsModule(SectionsLayout({0x3000, 0x400, 0xA00, 0x200}, 0x3100)));
  Bytes cut = SectionsModule();
  cut.resize(0xA80);
  SectionsEat("raw_cut_by_file_end", 0x10000000, 0x01, cut);
  SectionsEat("base_near_the_top", 0xFFFFE000, 0x01, SectionsModule());
  Bytes many = SectionsModule();
  Put32(many, kRdataOffset + 20, 200); // NumberOfFunctions: the table reads on into what follows
  SectionsEat("eat_count_large", 0x10000000, 0x00010000, many);

  const CodeWidth wide = CodeWidth::Bits64;
  const TestSection itext = {0x3000, 0x400, 0xA00, 0x200, kCodeSection, ".itext"};
  const TestSection first = {0x1000, 0x100, 0x400, 0x200};
  const PeBuilder wideLayout = SectionsLayout(itext, 0x5000, first, wide);
  SectionsEat("pe32plus_three_code_sections", 0x7FFE10000000ull, 0x00000100, SectionsModule(wideLayout), wide);
  SectionsEat("pe32plus_sections_out_of_order", 0x7FFE10000000ull, 0x01,
              SectionsModule(PeBuilder(wideLayout).AddSection({0x500, 0x100, 0xE00, 0x100, kCodeSection, ".early"})),
              wide);
  SectionsEat("pe32plus_loaded_near_the_top", 0x7FFFFFFFB000ull, 0x01, SectionsModule(wideLayout), wide);
}

// A record builder input (fuzz_json.cpp): the capacity, then its fields.
class JsonSeed {
public:
  // The methods append to the input in call order and return the seed, so a chain of calls gives
  // the fields in sequence. The kind numbers must match the enum Kind of fuzz_json.cpp.
  explicit JsonSeed(uint16_t capacity) { Append16(input_, capacity); }
  // kind 0: a text, 1: a bounded text, 5: a byte string.
  JsonSeed& Text(uint8_t kind, const std::string& key, const std::string& value) {
    Key(kind, key);
    Append16(input_, static_cast<uint16_t>(value.size()));
    input_.insert(input_.end(), value.begin(), value.end());
    return *this;
  }
  // kind 2: a number, 3: an address.
  JsonSeed& Word(uint8_t kind, const std::string& key, uint32_t value) {
    Key(kind, key);
    Append32(input_, value);
    return *this;
  }
  JsonSeed& Flag(const std::string& key, bool value) {
    Key(4, key);
    input_.push_back(value ? 1 : 0);
    return *this;
  }
  // The qualified name is needed: a plain Write would find this member and hide the function that
  // writes the file.
  void Write(const char* name) const { ::Write("json", name, input_); }

private:
  void Key(uint8_t kind, const std::string& key) {
    input_.push_back(kind);
    // One length byte limits a key to 255 bytes, which is just what the key in every_byte has.
    input_.push_back(static_cast<uint8_t>(key.size()));
    input_.insert(input_.end(), key.begin(), key.end());
  }
  Bytes input_;
};

void WriteJsonSeeds() {
  const auto hook = [](uint16_t capacity) {
    return JsonSeed(capacity)
        .Text(0, "record", "hook")
        .Text(0, "module", "C:\\odd \"dir\"\\\x01\xB0\xE9\\zlib1.dll")
        .Word(3, "address", 0x63082350)
        .Word(2, "changed", 5)
        .Flag("outside", true)
        .Text(5, "memory", "\xE9\x5B\x36\x38\x9D")
        .Text(1, "instruction", "JMP 004015B0");
  };
  hook(4096).Write("record_kinds");
  hook(60).Write("cut_mid_record");
  std::string every;
  // Starts at 1 because a 0 ends a text. The second text of the seed does begin with 0, so it must
  // read back empty.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  JsonSeed(4096).Text(0, "path", every).Text(1, every, std::string(1, '\0') + every).Write("every_byte");
  JsonSeed(200).Word(2, "a", 1).Text(0, "big", std::string(100, '\x01')).Word(2, "b", 2).Write("field_too_long");
  JsonSeed(14).Word(2, "a", 1).Write("below_minimum");
  JsonSeed(0).Text(0, "a", "b").Write("capacity_zero");
}

// A place of memory (fuzz_memory.cpp): its flags, then its allocation's bytes.
void Memory(const char* name, uint8_t flags, const Bytes& allocation) {
  // The braces make a vector with the flags as its one element; parentheses would make flags zero
  // bytes instead.
  Bytes input{flags};
  Append(input, allocation);
  Write("memory", name, input);
}

void WriteMemorySeeds() {
  constexpr uint8_t kExecutable = 4, kHeaderReadable = 8, kCodeReadable = 16, kCodeOnPage1 = 32;
  constexpr uint8_t kRwx = kExecutable | kHeaderReadable | kCodeReadable;
  // A DLL mapped by hand, its export directory and name in its first page (whose last byte, a 0,
  // the padding gives, so the seed stays within the fuzzer's 4096 bytes).
  PeBuilder builder = PeBuilder().AddSection({0x2000, 0x100, 0x600, 0x200, kDataSection}).Directory(0, 0x300, 40);
  Bytes page = builder.Build();
  page.resize(0xFFF);
  Put32(page, 0x80 + 24 + 16, 0x1010); // its entry point
  Put32(page, 0x300 + 12, 0x340);
  const std::string name = "handmap.dll";
  std::copy(name.begin(), name.end(), page.begin() + 0x340);
  Memory("hand_mapped", kRwx, page);
  Bytes endless = page; // a name of 3,000 bytes, cut to 255
  std::fill(endless.begin() + 0x340, endless.end(), 'n');
  Memory("name_to_the_end", kRwx, endless);
  Bytes signatures = page;
  signatures[0] = signatures[1] = 0;
  Put32(signatures, 0x80, 0);
  Memory("signatures_erased", kRwx, signatures);
  Memory("headers_zeroed", kRwx | kCodeOnPage1, Bytes{}); // the padding's zeros
  Memory("code", kRwx, Bytes{0x90, 0x6A, 0xFF, 0xB8, 0x10, 0x20, 0x30, 0x40, 0xFF, 0xD0, 0xEB, 0xF5});
  Memory("image_mapping", kRwx | 1, page);
  Memory("unreadable", kExecutable, page);

  // In a 64-bit debuggee: a PE32+ DLL mapped by hand, and a PE32 one.
  constexpr uint8_t kWide = 0x80;
  PeBuilder wideBuilder =
      PeBuilder(CodeWidth::Bits64).AddSection({0x2000, 0x100, 0x600, 0x200, kDataSection}).Directory(0, 0x300, 40);
  Bytes widePage = wideBuilder.Build();
  widePage.resize(0xFFF);
  Put32(widePage, 0x80 + 24 + 16, 0x1010);
  Put32(widePage, 0x300 + 12, 0x340);
  std::copy(name.begin(), name.end(), widePage.begin() + 0x340);
  Memory("pe32plus_hand_mapped", kWide | kRwx, widePage);
  Memory("pe32_in_a_64_bit_debuggee", kWide | kRwx, page);
}

} // namespace

// A follower input (fuzz_follow.cpp): the width, the patched address, the patch's length (the
// code's), the code.
void Follow(const std::string& name, bool wide, uint32_t at, const Bytes& code) {
  Bytes input = {static_cast<uint8_t>(wide ? 1 : 0)};
  for (int k = 0; k < 4; ++k) input.push_back(static_cast<uint8_t>(at >> (8 * k)));
  Append16(input, static_cast<uint16_t>(code.size()));
  input.insert(input.end(), code.begin(), code.end());
  Write("follow", name, input);
}

void WriteFollowSeeds() {
  const Bytes lea = {0x8D, 0x05, 0xB0, 0x15, 0x40, 0x00};
  Bytes store = lea;
  for (uint8_t b : {0xA3, 0x40, 0x00, 0x00, 0x63, 0xFF, 0x25, 0x40, 0x00, 0x00, 0x63}) store.push_back(b);
  Follow("lea_store_jmp_mem", false, 0x63000000, store);
  Follow("xor_jz", false, 0x63000000, {0x31, 0xC0, 0x0F, 0x84, 0x10, 0x00, 0x00, 0x00});
  Follow("lea_add_call", false, 0x63000000,
         {0x8D, 0x05, 0xA0, 0x15, 0x40, 0x00, 0x90, 0x90, 0x05, 0x10, 0x00, 0x00, 0x00, 0xFF, 0xD0});
  Follow("push_pop_ret", false, 0xFFFFFFF0, {0x68, 0x00, 0x10, 0x40, 0x00, 0x58, 0x50, 0xC3});
  Follow("rip_relative", true, 0x10001000, {0x48, 0x8D, 0x05, 0xF9, 0x0F, 0x00, 0x00, 0xFF, 0xE0});
  Follow("push_mov_ret", true, 0x10001000,
         {0x68, 0x00, 0x10, 0x00, 0x80, 0xC7, 0x44, 0x24, 0x04, 0xFE, 0x7F, 0x00, 0x00, 0xC3});
  Follow("jmp_rip_into_patch", true, 0x10001000,
         {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x00});
  Follow("mov_r11_jmp", true, 0x10001000, {0x49, 0xBB, 0x00, 0x20, 0x00, 0x00, 0xFE, 0x7F, 0x00, 0x00, 0x41, 0xFF, 0xE3});
  Follow("lea_r11_rip_xor_jz", true, 0x10001000,
         {0x4C, 0x8D, 0x1D, 0xF9, 0x0F, 0x00, 0x00, 0x31, 0xC0, 0x74, 0x03, 0x90, 0x90, 0x90, 0x41, 0xFF, 0xE3});
  Follow("load_near_2_64", true, 0x10001000, {0x48, 0xA1, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0});
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  mkdir(g_root.c_str(), 0755);
  WritePlannerSeeds();
  WriteRelocationSeeds();
  WriteWalkSeeds();
  WriteExportSeeds();
  WriteHookSeeds();
  WriteImportSeeds();
  WriteSectionsEatSeeds();
  WriteJsonSeeds();
  WriteMemorySeeds();
  WriteFollowSeeds();
  return 0;
}
