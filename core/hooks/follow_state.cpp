#include "core/hooks/follow_state.h"

#include <cstring>

namespace {

bool Overlap(uint64_t a, uint64_t aLength, uint64_t b, uint64_t bLength) { return a < b + bLength && b < a + aLength; }

// slot with size bytes from offset replaced by value's.
Known Merge(Known slot, uint32_t offset, uint8_t size, Known value) {
  if (!slot.known || !value.known) return Known{};
  const uint64_t mask = OperandBits(~uint64_t{0}, size) << (8 * offset);
  const uint64_t merged = (slot.value & ~mask) | ((value.value << (8 * offset)) & mask);
  const bool pushedThenMoved = std::strcmp(slot.origin, "PUSH") == 0 && std::strcmp(value.origin, "MOV") == 0;
  return KnownValue(merged, pushedThenMoved ? "PUSH/MOV" : slot.origin);
}

} // namespace

Known FollowState::Register(uint8_t reg) const {
  if (reg == kStackPointer) return Known{};
  return registers_[reg & 15];
}

void FollowState::SetRegister(uint8_t reg, Known value, uint8_t size) {
  if (reg == kStackPointer) {
    stackLost_ = true;
    return;
  }
  if (value.known) value.value = OperandBits(value.value, size);
  registers_[reg & 15] = value;
}

bool FollowState::Address(const X86Operand& memory, uint64_t* address) const {
  uint64_t sum = memory.value;
  if (memory.base != kNoRegister) {
    const Known base = Register(static_cast<uint8_t>(memory.base));
    if (!base.known) return false;
    sum += base.value;
  }
  if (memory.index != kNoRegister) {
    const Known index = Register(static_cast<uint8_t>(memory.index));
    if (!index.known) return false;
    sum += index.value * memory.scale;
  }
  *address = WrapToWidth(sum, width_);
  return true;
}

Known FollowState::Operand(const X86Operand& operand, uint8_t size, const char* origin) {
  switch (operand.kind) {
  case OperandKind::Register: return Register(operand.reg);
  case OperandKind::Immediate: return KnownValue(OperandBits(operand.value, size), origin);
  case OperandKind::Memory: {
    uint64_t address = 0;
    return Address(operand, &address) ? Load(address, size) : Known{};
  }
  default: return Known{};
  }
}

Known FollowState::Load(uint64_t address, uint8_t size) {
  for (uint32_t k = storeCount_; k-- > 0;) {
    const StoreRecord& store = stores_[k];
    if (!Overlap(store.address, store.size, address, size)) continue;
    return store.address == address && store.size == size ? store.value : Known{};
  }
  uint8_t bytes[8] = {};
  // Compared so that a 64-bit address near 2^64 cannot wrap past the test.
  if (address > AddressSpaceTop(width_) - size || !memory_.Read(address, bytes, size)) return Known{};
  uint64_t value = 0;
  for (uint32_t k = size; k-- > 0;) value = (value << 8) | bytes[k];
  return KnownValue(value, "");
}

bool FollowState::Store(uint64_t address, uint8_t size, Known value) {
  if (storeCount_ == kMaxFollowedStores) return false;
  if (value.known) value.value = OperandBits(value.value, size);
  stores_[storeCount_++] = StoreRecord{address, size, value};
  return true;
}

bool FollowState::Overwritten(uint64_t address, uint32_t length) const {
  for (uint32_t k = 0; k < storeCount_; ++k)
    if (Overlap(stores_[k].address, stores_[k].size, address, length)) return true;
  return false;
}

void FollowState::Push(Known value) {
  if (depth_ >= -kFollowStackReach && depth_ < kFollowStackReach) stack_[kFollowStackReach + depth_] = value;
  ++depth_;
}

Known FollowState::Pop() {
  --depth_;
  if (stackLost_ || depth_ < -kFollowStackReach || depth_ >= kFollowStackReach) return Known{};
  return stack_[kFollowStackReach + depth_];
}

bool FollowState::StoreOnStack(int64_t displacement, uint8_t size, Known value) {
  const int64_t slot = width_ == CodeWidth::Bits64 ? 8 : 4;
  // Bytes counted up from the lowest slot kept; the slot pushed at depth d lies at index
  // kFollowStackReach + d, below the one pushed before it.
  const int64_t pos = displacement + (kFollowStackReach - depth_) * slot;
  if (stackLost_ || pos < 0 || pos >= 2 * kFollowStackReach * slot || pos % slot + size > slot) return false;
  Known& target = stack_[2 * kFollowStackReach - 1 - pos / slot];
  const uint32_t offset = static_cast<uint32_t>(pos % slot);
  target = size == slot ? value : Merge(target, offset, size, value);
  if (target.known) target.value = OperandBits(target.value, static_cast<uint8_t>(slot));
  return true;
}
