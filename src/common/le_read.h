// Little-endian readers over a dictionary file and over a memory block.
// Values are assembled byte by byte, so the code is correct on any host.
// Every reader knows how many bytes are left, so that a loader can refuse an
// array the input cannot fill before it allocates anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tw {

class FileMap;

inline uint16_t le_u16(const uint8_t *p) noexcept {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t le_i16(const uint8_t *p) noexcept { return static_cast<int16_t>(le_u16(p)); }
inline uint32_t le_u32(const uint8_t *p) noexcept {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t le_i32(const uint8_t *p) noexcept { return static_cast<int32_t>(le_u32(p)); }
inline float le_f32(const uint8_t *p) noexcept {
  uint32_t bits = le_u32(p);
  float value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}
inline double le_f64(const uint8_t *p) noexcept {
  uint64_t bits = static_cast<uint64_t>(le_u32(p)) | (static_cast<uint64_t>(le_u32(p + 4)) << 32);
  double value;
  __builtin_memcpy(&value, &bits, sizeof value);
  return value;
}

// Closes a FILE on scope exit.
class File {
 public:
  File(const char *path, const char *mode) noexcept : f_(std::fopen(path, mode)) {}
  ~File() { close(); }
  File(const File &) = delete;
  File &operator=(const File &) = delete;
  std::FILE *get() const noexcept { return f_; }
  explicit operator bool() const noexcept { return f_ != nullptr; }
  // Closes now; false when the close reported an error (lost buffered data).
  bool close() noexcept {
    if (f_ == nullptr) return true;
    bool ok = std::fclose(f_) == 0;
    f_ = nullptr;
    return ok;
  }

 private:
  std::FILE *f_;
};

// A source of bytes read front to back.
class Reader {
 public:
  virtual ~Reader() = default;
  // Reads exactly n bytes; false on a short read (the position is then
  // unspecified and the load is over).
  virtual bool read(void *dst, size_t n) noexcept = 0;
  // Moves forward by n bytes; false when fewer are left.
  virtual bool skip(size_t n) noexcept = 0;
  // Bytes left after the current position (SIZE_MAX when unknown).
  virtual size_t remaining() const noexcept = 0;
  // True once a read or skip came up short although the bytes were there
  // (an I/O error), as opposed to reaching the end of the input. Loaders
  // whose sections run "until the end" check it so that a failing device
  // never passes for a shorter file.
  virtual bool failed() const noexcept { return false; }
  // Maps the next n bytes instead of reading them, when they start at a
  // multiple of `align` bytes into the input and the input is a file that
  // can be mapped; the position then moves past them. False, with nothing
  // consumed, otherwise: read() is then the way to the bytes.
  virtual bool map(size_t n, size_t align, FileMap &out) noexcept;

  bool read_i32(int32_t &value) noexcept;
  bool read_u32(uint32_t &value) noexcept;
  bool read_f64(double &value) noexcept;
  // Arrays of n little-endian values, decoded in place.
  bool read_u16s(uint16_t *dst, size_t n) noexcept;
  bool read_i16s(int16_t *dst, size_t n) noexcept;
  bool read_u32s(uint32_t *dst, size_t n) noexcept;
  bool read_f32s(float *dst, size_t n) noexcept;
  // True when n items of `size` bytes can still be read (no overflow).
  bool can_read(size_t n, size_t size) const noexcept;
};

// Reads an open file from its current position; the file's size bounds
// remaining().
class FileReader final : public Reader {
 public:
  explicit FileReader(std::FILE *file) noexcept;
  bool read(void *dst, size_t n) noexcept override;
  bool skip(size_t n) noexcept override;
  size_t remaining() const noexcept override;
  bool failed() const noexcept override { return failed_; }
  bool map(size_t n, size_t align, FileMap &out) noexcept override;
  std::FILE *file() const noexcept { return f_; }

 private:
  std::FILE *f_;
  uint64_t start_ = 0;  // file offset where the reader started
  size_t left_;
  uint64_t consumed_ = 0;  // bytes read or skipped so far
  bool failed_ = false;
};

// Test hook: from now on every FileReader stops short at byte `position` of
// what it reads (counted from where the reader started): a read or skip that
// would reach that byte takes only the bytes before it and fails. A negative
// position turns the hook off. Process-wide; thread-safe.
void file_read_fail_at(int64_t position) noexcept;

// Reads a memory block. `size` may be SIZE_MAX when the caller vouches for a
// complete image without stating its length.
class MemReader final : public Reader {
 public:
  MemReader(const void *data, size_t size) noexcept
      : p_(static_cast<const uint8_t *>(data)), left_(size) {}
  bool read(void *dst, size_t n) noexcept override;
  bool skip(size_t n) noexcept override;
  size_t remaining() const noexcept override { return left_; }

 private:
  const uint8_t *p_;
  size_t left_;
};

}  // namespace tw

// Reads one little-endian signed 32-bit value from a dictionary file:
// 1 on success, 0 on a short read.
int odic_read_i32(int32_t *value, std::FILE *file) noexcept;
