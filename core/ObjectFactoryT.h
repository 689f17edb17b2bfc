// ObjectFactoryT<T>: an owning, ordered array of heap objects.
// Every pointer handed in (Add, Insert, Set) becomes owned by the array, even
// when the call fails (the object is then deleted). Not thread-safe; not copyable.
// Out-of-range indexes never fault: lookups yield nullptr, edits do nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

template <typename T>
class ObjectFactoryT {
 public:
  ObjectFactoryT() = default;
  ~ObjectFactoryT() { Clear(); }

  ObjectFactoryT(const ObjectFactoryT&) = delete;
  ObjectFactoryT& operator=(const ObjectFactoryT&) = delete;

  ObjectFactoryT(ObjectFactoryT&& other) noexcept
      : items_(other.items_), count_(other.count_), capacity_(other.capacity_) {
    other.items_ = nullptr;
    other.count_ = 0;
    other.capacity_ = 0;
  }
  ObjectFactoryT& operator=(ObjectFactoryT&& other) noexcept {
    if (this != &other) {
      Clear();
      items_ = other.items_;
      count_ = other.count_;
      capacity_ = other.capacity_;
      other.items_ = nullptr;
      other.count_ = 0;
      other.capacity_ = 0;
    }
    return *this;
  }

  int32_t Count() const { return count_; }

  // Shrinking deletes the objects beyond n; growing appends default-constructed
  // objects; n <= 0 deletes everything. When the pointer array cannot be
  // reallocated, everything is deleted and false is returned.
  bool Resize(int32_t n) {
    if (n == count_) return true;
    if (n <= 0) {
      Clear();
      return true;
    }
    if (n < count_) {
      for (int32_t i = n; i < count_; ++i) {
        delete items_[i];
        items_[i] = nullptr;
      }
      count_ = n;
      return true;
    }
    if (!Reserve(n)) {
      Clear();
      return false;
    }
    for (int32_t i = count_; i < n; ++i) items_[i] = new T();
    count_ = n;
    return true;
  }

  T* operator[](int32_t i) const { return At(i); }
  T* At(int32_t i) const { return (i >= 0 && i < count_) ? items_[i] : nullptr; }

  // Appends; yields the new index, or -1 (object deleted) for nullptr or no memory.
  int32_t Add(T* owned) {
    if (owned == nullptr) return -1;
    if (count_ == INT32_MAX || !Reserve(count_ + 1)) {
      delete owned;
      return -1;
    }
    items_[count_] = owned;
    return count_++;
  }

  // Inserts before index i (0..Count()); later items move up. False (object
  // deleted) for nullptr, a bad index or no memory.
  bool Insert(int32_t i, T* owned) {
    if (owned == nullptr || i < 0 || i > count_ || count_ == INT32_MAX || !Reserve(count_ + 1)) {
      delete owned;
      return false;
    }
    for (int32_t k = count_; k > i; --k) items_[k] = items_[k - 1];
    items_[i] = owned;
    ++count_;
    return true;
  }

  // Deletes item i; later items move down, keeping their order.
  void Delete(int32_t i) { delete Take(i); }

  // Removes item i without deleting it; the caller owns the result.
  T* Take(int32_t i) {
    if (i < 0 || i >= count_) return nullptr;
    T* item = items_[i];
    for (int32_t k = i; k + 1 < count_; ++k) items_[k] = items_[k + 1];
    items_[--count_] = nullptr;
    return item;
  }

  void Swap(int32_t i, int32_t j) {
    if (i < 0 || i >= count_ || j < 0 || j >= count_ || i == j) return;
    T* t = items_[i];
    items_[i] = items_[j];
    items_[j] = t;
  }

  // Replaces item i, deleting the old one. False (object deleted) for a bad index
  // or nullptr.
  bool Set(int32_t i, T* owned) {
    if (owned == nullptr || i < 0 || i >= count_) {
      delete owned;
      return false;
    }
    if (items_[i] != owned) {
      delete items_[i];
      items_[i] = owned;
    }
    return true;
  }

  // Index of the given object, or -1.
  int32_t IndexOf(const T* item) const {
    for (int32_t i = 0; i < count_; ++i)
      if (items_[i] == item) return i;
    return -1;
  }

  void Clear() {
    for (int32_t i = 0; i < count_; ++i) delete items_[i];
    std::free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

 private:
  bool Reserve(int32_t n) {
    if (n <= capacity_) return true;
    int64_t want = capacity_ < 8 ? 8 : static_cast<int64_t>(capacity_) * 2;
    if (want < n) want = n;
    if (want > INT32_MAX) want = INT32_MAX;
    void* grown = std::realloc(items_, static_cast<size_t>(want) * sizeof(T*));
    if (grown == nullptr) return false;
    items_ = static_cast<T**>(grown);
    capacity_ = static_cast<int32_t>(want);
    return true;
  }

  T** items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
