#include "hook_variants.h"

#include <cstring>

#include "fail.h"

namespace {

void* volatile g_slot = const_cast<void**>(&g_slot);

Bytes Le32(uint32_t value) {
  Bytes bytes(4);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// LEA reg,[abs32] (8D modrm abs32): reg 0 EAX, 1 ECX, 3 EBX...
Bytes Lea(uint8_t reg, uint32_t value) { return Cat({{0x8D, static_cast<uint8_t>(0x05 | (reg << 3))}, Le32(value)}); }

// rel32 of an instruction of length bytes at offset into the patch.
uint32_t Relative(uint32_t at, uint32_t offset, uint32_t length, uint32_t target) {
  return target - (at + offset + length);
}

// The patch of one variant, from its start.
Bytes VariantBytes(const std::string& name, uint32_t at, uint32_t target) {
  const uint32_t slot = VariantSlot();
  if (name == "jmp") return Cat({{0xE9}, Le32(Relative(at, 0, 5, target))});
  if (name == "call") return Cat({{0xE8}, Le32(Relative(at, 0, 5, target))});
  if (name == "push-ret") return Cat({{0x68}, Le32(target), {0xC3}});
  if (name == "mov-jmp-eax") return Cat({{0xB8}, Le32(target), {0xFF, 0xE0}});
  if (name == "mov-call-esi") return Cat({{0xBE}, Le32(target), {0xFF, 0xD6}});
  if (name == "lea-store-jmp-mem") return Cat({Lea(0, target), {0xA3}, Le32(slot), {0xFF, 0x25}, Le32(slot)});
  if (name == "lea-jmp-eax") return Cat({Lea(0, target), {0xFF, 0xE0}});
  if (name == "lea-jmp-ebx") return Cat({Lea(3, target), {0xFF, 0xE3}});
  if (name == "lea-jmp-ecx") return Cat({Lea(1, target), {0xFF, 0xE1}});
  if (name == "lea-store-load-jmp-ebx")
    return Cat({Lea(0, target), {0xA3}, Le32(slot), {0x8B, 0x1D}, Le32(slot), {0xFF, 0xE3}});
  if (name == "lea-push-ret") return Cat({Lea(0, target), {0x50, 0xC3}});
  if (name == "lea-push-ret-edx") return Cat({Lea(2, target), {0x52, 0xC3}});
  if (name == "xor-jz") return Cat({{0x31, 0xC0, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  if (name == "sub-jz-ecx") return Cat({{0x29, 0xC9, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  if (name == "lea-add-call") return Cat({Lea(0, target - 0x10), {0x90, 0x90, 0x05}, Le32(0x10), {0xFF, 0xD0}});
  if (name == "lea-add-call-ebx") return Cat({Lea(3, target - 0x10), {0x83, 0xC3, 0x10, 0xFF, 0xD3}});
  // The register jumped to is not the one set.
  if (name == "lea-jmp-other") return Cat({Lea(0, target), {0xFF, 0xE3}});
  // The zero flag comes from a register the patch never set.
  if (name == "test-jz") return Cat({{0x85, 0xC0, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  // The pushed value is dropped before the return.
  if (name == "push-drop-ret") return Cat({{0x68}, Le32(target), {0x83, 0xC4, 0x04, 0xC3}});
  Fail("unknown hook variant " + name);
}

} // namespace

uint32_t VariantSlot() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&g_slot)); }

std::vector<VariantWrite> HookVariant(const std::string& name, uint32_t at, uint32_t target, bool* determined) {
  *determined = name != "lea-jmp-other" && name != "test-jz" && name != "push-drop-ret";
  if (name == "hot-patch") return {{-5, Cat({{0xE9}, Le32(Relative(at - 5, 0, 5, target))})}, {0, {0xEB, 0xF9}}};
  return {{0, VariantBytes(name, at, target)}};
}
