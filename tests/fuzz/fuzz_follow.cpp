// The hook follower on any bytes at a patched address. Input: the width (bit 0 of the first byte:
// 64-bit code), the patched address (4 bytes), the patch's length (2), then the code, which is
// all the debuggee holds there; any read elsewhere fails. Besides faults, it holds the walk's invariants:
// - it ends within kMaxFollowedInstructions and a bounded number of reads; its texts end inside
//   their buffers; without a transfer it says "patch" and gives no destination and no way;
// - what it claims depends only on the bytes it read: with every other byte changed it claims the
//   same;
// - a destination it claims is the one whatever the registers and flags held: set to any constants
//   by instructions just above the patch, the walk from there claims the same one.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/hooks/hook_follow.h"
#include "fuzz_input.h"

namespace {

constexpr uint32_t kMaxCode = 512;

// The code at start, nothing else; the bytes read are marked.
class CodeMemory : public DebuggeeMemory {
public:
  CodeMemory(uint64_t start, std::vector<uint8_t> bytes, CodeWidth width)
      : start_(start), bytes_(std::move(bytes)), read_(bytes_.size(), false), width_(width) {}
  bool Read(uint64_t address, uint8_t* out, uint32_t length) override {
    Check(address + length <= AddressSpaceTop(width_), "a read past the top of the address space was asked for");
    ++reads;
    if (address < start_ || address - start_ + length > bytes_.size()) return false;
    std::memcpy(out, bytes_.data() + (address - start_), length);
    for (uint32_t k = 0; k < length; ++k) read_[address - start_ + k] = true;
    return true;
  }
  // The same memory with every byte not read changed.
  CodeMemory Unread() const {
    std::vector<uint8_t> other = bytes_;
    for (size_t k = 0; k < other.size(); ++k)
      if (!read_[k]) other[k] = static_cast<uint8_t>(~other[k]);
    return CodeMemory(start_, other, width_);
  }

  uint32_t reads = 0;

private:
  uint64_t start_;
  std::vector<uint8_t> bytes_;
  std::vector<bool> read_;
  CodeWidth width_;
};

bool Same(const FollowedHook& a, const FollowedHook& b) {
  return a.transfer == b.transfer && a.hasDestination == b.hasDestination && a.destination == b.destination &&
         std::strcmp(a.kind, b.kind) == 0 && std::strcmp(a.path, b.path) == 0;
}

void CheckShape(const FollowedHook& followed, const CodeMemory& memory, CodeWidth width) {
  Check(followed.instructions <= kMaxFollowedInstructions, "more instructions followed than the bound");
  Check(memory.reads <= kMaxFollowedInstructions * (kMaxInstructionLength + 3), "more reads than the bound");
  Check(std::memchr(followed.kind, 0, sizeof followed.kind) != nullptr, "kind not terminated");
  Check(std::memchr(followed.path, 0, sizeof followed.path) != nullptr, "path not terminated");
  if (!followed.transfer)
    Check(!followed.hasDestination && std::strcmp(followed.kind, "patch") == 0 && followed.path[0] == '\0',
          "no transfer, yet more than patch");
  if (width == CodeWidth::Bits32) Check(followed.destination <= 0xFFFFFFFFu, "a 32-bit destination past 2^32");
}

// MOV r,imm for every register but the stack pointer (the eight of 32-bit code, the sixteen of
// 64-bit code, each to a value as wide), then CMP EAX,imm32 (RAX) for the flags; and how many
// instructions that is.
std::vector<uint8_t> SettingEverything(uint32_t seed, CodeWidth width, uint32_t* instructions) {
  const bool wide = width == CodeWidth::Bits64;
  const uint8_t registers = wide ? 16 : 8;
  std::vector<uint8_t> prefix;
  *instructions = 0;
  for (uint8_t reg = 0; reg < registers; ++reg) {
    if (reg == kStackPointer) continue;
    const uint64_t value = uint64_t{seed * (2u * reg + 1u)} * (wide ? 0x9E3779B97F4A7C15ull : 1u);
    if (wide) prefix.push_back(static_cast<uint8_t>(0x48 | (reg >> 3))); // REX.W, REX.B for R8-R15
    prefix.push_back(static_cast<uint8_t>(0xB8 + (reg & 7)));
    for (int k = 0; k < (wide ? 8 : 4); ++k) prefix.push_back(static_cast<uint8_t>(value >> (8 * k)));
    ++*instructions;
  }
  if (wide) prefix.push_back(0x48);
  prefix.push_back(0x3D);
  for (int k = 0; k < 4; ++k) prefix.push_back(static_cast<uint8_t>(seed >> (8 * k + 3)));
  ++*instructions;
  return prefix;
}

void CheckDetermined(const FollowedHook& followed, uint32_t start, uint64_t end, const std::vector<uint8_t>& code,
                     CodeWidth width) {
  if (!followed.hasDestination) return;
  for (uint32_t seed : {0x9E3779B9u, 0x00000001u}) {
    uint32_t instructions = 0;
    const std::vector<uint8_t> prefix = SettingEverything(seed ^ start, width, &instructions);
    if (start < prefix.size() || followed.instructions + instructions > kMaxFollowedInstructions) return;
    std::vector<uint8_t> bytes = prefix;
    bytes.insert(bytes.end(), code.begin(), code.end());
    const uint32_t from = start - static_cast<uint32_t>(prefix.size());
    CodeMemory memory(from, bytes, width);
    const FollowedHook set = FollowHook(from, end, width, memory);
    Check(set.hasDestination && set.destination == followed.destination,
          "a destination that registers or flags could change");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const CodeWidth width = (input.Take8() & 1) ? CodeWidth::Bits64 : CodeWidth::Bits32;
  const uint32_t start = input.Take32();
  const uint16_t patchLength = input.Take16();
  const size_t length = std::min<size_t>(input.RestSize(), kMaxCode);
  std::vector<uint8_t> code(input.Rest(), input.Rest() + length);
  if (uint64_t{start} + code.size() > 0x100000000ull) code.resize(static_cast<size_t>(0x100000000ull - start));

  // The patch ends where the input says, inside the code or beyond it.
  const uint64_t end = start + uint64_t{patchLength};
  CodeMemory memory(start, code, width);
  const FollowedHook followed = FollowHook(start, end, width, memory);
  CheckShape(followed, memory, width);
  CodeMemory other = memory.Unread();
  Check(Same(FollowHook(start, end, width, other), followed), "a claim that depends on bytes not read");
  CheckDetermined(followed, start, end, code, width);
  return 0;
}
