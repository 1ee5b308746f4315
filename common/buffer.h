// CBuffer: the growable byte block that carries pipe messages (packets, challenges, answers)
// between the packet code and the sockets. Growth keeps a reserve of 32768 bytes beyond the
// requested size, so a packet being built or received rarely reallocates.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tolvan {

class CBuffer {
 public:
  static constexpr size_t kGrowthReserve = 32768;

  CBuffer() = default;
  CBuffer(const CBuffer& other);
  CBuffer& operator=(const CBuffer& other);
  CBuffer(CBuffer&& other) noexcept;
  CBuffer& operator=(CBuffer&& other) noexcept;
  ~CBuffer() = default;

  // Makes the buffer hold `n` bytes. A capacity below `n` is replaced by n + the growth
  // reserve; the old content is kept (the bytes past it are undefined until written).
  void SetSize(size_t n);
  void Clear() { size_ = 0; }

  // Appends the characters of `text` (no terminating NUL).
  void AppendText(std::string_view text);
  void AppendBytes(const void* bytes, size_t n);
  // Replaces the content by the characters of `text`.
  void SetText(std::string_view text);

  // The content as text (embedded NULs kept; the std::string adds the terminator).
  std::string GetText() const;
  std::string_view View() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

  unsigned char* Data() { return data_.get(); }
  const unsigned char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tolvan
