/*
 * Manages CBuffer's single heap block. Every write goes through SetSize, which reallocates only
 * when the requested size exceeds the capacity. Copies duplicate only the used bytes, and moves
 * hand over the block.
 */
#include "common/buffer.h"

#include <cstring>
#include <utility>

namespace tolvan {

// The copy gets its own block sized to the source's content plus the reserve, not the source's
// capacity.
CBuffer::CBuffer(const CBuffer& other) { AppendBytes(other.Data(), other.Size()); }

CBuffer& CBuffer::operator=(const CBuffer& other) {
  // Without this guard, Clear on self would zero the size, and the append would then copy nothing,
  // emptying the buffer.
  if (this != &other) {
    Clear();
    AppendBytes(other.Data(), other.Size());
  }
  return *this;
}

// The moved-from buffer is left with no block, size 0 and capacity 0, and can be reused.
CBuffer::CBuffer(CBuffer&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void CBuffer::SetSize(size_t n) {
  // Shrinking or growing within the capacity keeps the block: with capacity 40003 + 32768,
  // SetSize(1) and then SetSize(50000) reuse it.
  if (capacity_ < n) {
    size_t capacity = n + kGrowthReserve;
    auto grown = std::make_unique<unsigned char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  size_ = n;
}

void CBuffer::AppendBytes(const void* bytes, size_t n) {
  // Returning early for zero bytes means memcpy is never reached with an empty or unallocated
  // source.
  if (n == 0) return;
  size_t old = size_;
  SetSize(old + n);
  std::memcpy(data_.get() + old, bytes, n);
}

void CBuffer::AppendText(std::string_view text) { AppendBytes(text.data(), text.size()); }

void CBuffer::SetText(std::string_view text) {
  Clear();
  AppendText(text);
}

std::string CBuffer::GetText() const { return std::string(View()); }

}  // namespace tolvan
