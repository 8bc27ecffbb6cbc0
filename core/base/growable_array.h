// An array that grows as items are added, in memory from malloc: the C++ library's allocating
// containers would bring its exception runtime into the plug-in, and with it imports that Windows
// XP lacks. Items must be trivially copyable: they move with the memory. Running out of memory
// is an answer (Add gives false and the array keeps what it holds), never a fault.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable<T>::value, "items move with realloc");

public:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { std::free(items_); }

  // Appends item; false, nothing changed, when there is no memory for it.
  bool Add(const T& item) {
    if (count_ == capacity_ && !Reserve(capacity_ ? capacity_ * 2 : kFirstCapacity)) return false;
    items_[count_++] = item;
    return true;
  }
  // Room for capacity items in all without moving; false when there is no memory for it.
  bool Reserve(uint32_t capacity) {
    if (capacity <= capacity_) return true;
    if (capacity > UINT32_MAX / sizeof(T)) return false;
    auto* grown = static_cast<T*>(std::realloc(items_, static_cast<size_t>(capacity) * sizeof(T)));
    if (grown == nullptr) return false;
    items_ = grown;
    capacity_ = capacity;
    return true;
  }
  void Clear() { count_ = 0; }
  // Keeps the first count items (all when there are fewer).
  void Truncate(uint32_t count) {
    if (count < count_) count_ = count;
  }

  uint32_t Count() const { return count_; }
  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }
  T& operator[](uint32_t i) { return items_[i]; }
  const T& operator[](uint32_t i) const { return items_[i]; }

private:
  static constexpr uint32_t kFirstCapacity = 16;
  T* items_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};
