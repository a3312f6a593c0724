// RAII owners over the allocation point: an owned array and an owned object.
// Every failure path of a loader or constructor releases what it took simply
// by letting its owners go out of scope.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "common/alloc.h"

namespace tw {

// An owned, zero-filled array of trivially copyable elements.
template <class T>
class Array {
 public:
  Array() noexcept = default;
  ~Array() { reset(); }
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
  Array(Array &&other) noexcept : p_(other.p_), n_(other.n_) {
    other.p_ = nullptr;
    other.n_ = 0;
  }
  Array &operator=(Array &&other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      n_ = other.n_;
      other.p_ = nullptr;
      other.n_ = 0;
    }
    return *this;
  }

  // Replaces the contents by `count` zeroed elements. Returns false (and
  // leaves the array empty) when the memory cannot be had or count is 0.
  bool allocate(size_t count) noexcept { return take(count, mem_alloc_array(count, sizeof(T))); }

  // The same with the elements left unset, for an array that its owner
  // fills whole before reading it.
  bool allocate_for_overwrite(size_t count) noexcept {
    return take(count, mem_alloc_array_for_overwrite(count, sizeof(T)));
  }

  void reset() noexcept {
    mem_free(p_);
    p_ = nullptr;
    n_ = 0;
  }

  T *data() noexcept { return p_; }
  const T *data() const noexcept { return p_; }
  size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return p_ == nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T &operator[](size_t i) noexcept { return p_[i]; }
  const T &operator[](size_t i) const noexcept { return p_[i]; }

 private:
  bool take(size_t count, void *block) noexcept {
    reset();
    if (block == nullptr) return false;
    p_ = static_cast<T *>(block);
    n_ = count;
    return true;
  }

  T *p_ = nullptr;
  size_t n_ = 0;
};

// Creates an object through the allocation point; nullptr on failure.
template <class T>
T *make() noexcept {
  void *block = mem_alloc(sizeof(T));
  if (block == nullptr) return nullptr;
  return new (block) T();
}

// Destroys an object made by make(); nullptr is ignored.
template <class T>
void destroy(T *object) noexcept {
  if (object == nullptr) return;
  object->~T();
  mem_free(object);
}

// Owns one object made by make() until release().
template <class T>
class Owned {
 public:
  explicit Owned(T *object = nullptr) noexcept : p_(object) {}
  ~Owned() { destroy(p_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  T *release() noexcept { return std::exchange(p_, nullptr); }

 private:
  T *p_;
};

}  // namespace tw
