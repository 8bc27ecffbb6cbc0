#include "hook_variants.h"

#include <cstring>

#include "fail.h"

namespace {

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

// rel32 of an instruction of length bytes at offset into the patch.
uint32_t Relative(uintptr_t at, uint32_t offset, uint32_t length, uintptr_t target) {
  return Displacement(at + offset + length, target);
}

// The variants of either width's code.
Bytes CommonVariant(const std::string& name, uintptr_t at, uintptr_t target) {
  if (name == "jmp") return Cat({{0xE9}, Le32(Relative(at, 0, 5, target))});
  if (name == "call") return Cat({{0xE8}, Le32(Relative(at, 0, 5, target))});
  if (name == "xor-jz") return Cat({{0x31, 0xC0, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  // The zero flag comes from a register the patch never set.
  if (name == "test-jz") return Cat({{0x85, 0xC0, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  // Leads wherever the process's exception handling takes it.
  if (name == "int3") return {0xCC};
  return {};
}

#ifdef _WIN64

Bytes Le64(uint64_t value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Each jmp-rip hook reads a pointer of its own.
void* volatile g_pointers[16];
size_t g_pointerCount = 0;

uintptr_t NewPointer(uintptr_t value) {
  if (g_pointerCount == sizeof g_pointers / sizeof g_pointers[0]) Fail("too many jmp-rip hooks");
  g_pointers[g_pointerCount] = reinterpret_cast<void*>(value);
  return reinterpret_cast<uintptr_t>(&g_pointers[g_pointerCount++]);
}

// MOV r64,imm64 (REX.W B8+r imm64) for RAX (0) to R15 (15).
Bytes MovImm64(uint8_t reg, uint64_t value) {
  return Cat({{static_cast<uint8_t>(reg < 8 ? 0x48 : 0x49), static_cast<uint8_t>(0xB8 | (reg & 7))}, Le64(value)});
}

const std::string kUndetermined[] = {"test-jz", "int3", "mov-jmp-other"};

Bytes WidthVariant(const std::string& name, uintptr_t at, uintptr_t target, uintptr_t* pointer) {
  if (name == "jmp-rip") {
    *pointer = NewPointer(target);
    return JumpThrough(at, *pointer);
  }
  if (name == "jmp-abs14") return Cat({{0xFF, 0x25}, Le32(0), Le64(target)});
  if (name == "mov-jmp-rax") return Cat({MovImm64(0, target), {0xFF, 0xE0}});
  if (name == "mov-jmp-r11") return Cat({MovImm64(11, target), {0x41, 0xFF, 0xE3}});
  if (name == "mov-call-r10") return Cat({MovImm64(10, target), {0x41, 0xFF, 0xD2}});
  // PUSH imm32 pushes the low half sign-extended; the MOV puts the high half above it.
  if (name == "push-mov-ret")
    return Cat({{0x68}, Le32(static_cast<uint32_t>(target)), {0xC7, 0x44, 0x24, 0x04},
                Le32(static_cast<uint32_t>(target >> 32)), {0xC3}});
  if (name == "lea-jmp-rax") return Cat({{0x48, 0x8D, 0x05}, Le32(Relative(at, 0, 7, target)), {0xFF, 0xE0}});
  // The register jumped to (RCX) is not the one set.
  if (name == "mov-jmp-other") return Cat({MovImm64(0, target), {0xFF, 0xE1}});
  Fail("unknown hook variant " + name);
}

#else

void* volatile g_slot = const_cast<void**>(&g_slot);

// The variable the store variants store to and load from; it holds its own address until then,
// so a reader of memory as it stands would be misled.
uintptr_t VariantSlot() { return reinterpret_cast<uintptr_t>(&g_slot); }

// LEA reg,[abs32] (8D modrm abs32): reg 0 EAX, 1 ECX, 3 EBX...
Bytes Lea(uint8_t reg, uint32_t value) { return Cat({{0x8D, static_cast<uint8_t>(0x05 | (reg << 3))}, Le32(value)}); }

const std::string kUndetermined[] = {"test-jz", "int3", "lea-jmp-other", "push-drop-ret"};

Bytes WidthVariant(const std::string& name, uintptr_t at, uintptr_t target, uintptr_t* pointer) {
  const uint32_t slot = VariantSlot();
  if (name.find("store") != std::string::npos) *pointer = slot;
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
  if (name == "sub-jz-ecx") return Cat({{0x29, 0xC9, 0x0F, 0x84}, Le32(Relative(at, 2, 6, target))});
  if (name == "lea-add-call") return Cat({Lea(0, target - 0x10), {0x90, 0x90, 0x05}, Le32(0x10), {0xFF, 0xD0}});
  if (name == "lea-add-call-ebx") return Cat({Lea(3, target - 0x10), {0x83, 0xC3, 0x10, 0xFF, 0xD3}});
  // The register jumped to is not the one set.
  if (name == "lea-jmp-other") return Cat({Lea(0, target), {0xFF, 0xE3}});
  // The pushed value is dropped before the return.
  if (name == "push-drop-ret") return Cat({{0x68}, Le32(target), {0x83, 0xC4, 0x04, 0xC3}});
  Fail("unknown hook variant " + name);
}

#endif

} // namespace

bool WithinReach(uintptr_t next, uintptr_t target) {
  const auto distance = static_cast<intptr_t>(target - next);
  return distance == static_cast<int32_t>(distance);
}

uint32_t Displacement(uintptr_t next, uintptr_t target) {
  if (!WithinReach(next, target)) Fail("the target lies beyond a 32-bit displacement's reach");
  return static_cast<uint32_t>(target - next);
}

Bytes JumpAnywhere(uintptr_t at, uintptr_t target) {
#ifdef _WIN64
  if (!WithinReach(at + 5, target)) return Cat({{0xFF, 0x25}, Le32(0), Le64(target)});
#endif
  return Cat({{0xE9}, Le32(Relative(at, 0, 5, target))});
}

Bytes JumpThrough(uintptr_t at, uintptr_t pointer) {
#ifdef _WIN64
  return Cat({{0xFF, 0x25}, Le32(Relative(at, 0, 6, pointer))});
#else
  (void)at;
  return Cat({{0xFF, 0x25}, Le32(pointer)});
#endif
}

VariantPlan HookVariant(const std::string& name, uintptr_t at, uintptr_t target) {
  VariantPlan plan;
  plan.determined = true;
  for (const std::string& undetermined : kUndetermined) plan.determined &= name != undetermined;
  if (name == "hot-patch") {
    plan.writes = {{-5, Cat({{0xE9}, Le32(Relative(at - 5, 0, 5, target))})}, {0, {0xEB, 0xF9}}};
    return plan;
  }
  Bytes bytes = CommonVariant(name, at, target);
  if (bytes.empty()) bytes = WidthVariant(name, at, target, &plan.pointer);
  plan.writes = {{0, bytes}};
  return plan;
}
