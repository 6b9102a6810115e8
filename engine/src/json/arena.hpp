// Arena: bump allocation for the values of one JSON document, released all at once.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace helmsar::json {

class Arena {
 public:
  /// `first_block` sizes the first allocation; later blocks grow geometrically.
  explicit Arena(std::size_t first_block = 4096) : next_block_(first_block < 256 ? 256 : first_block) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;

  [[nodiscard]] void* allocate(std::size_t bytes, std::size_t align) {
    std::size_t offset = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || offset + bytes > capacity_) {
      grow(bytes + align);
      offset = (used_ + align - 1) & ~(align - 1);
    }
    used_ = offset + bytes;
    return blocks_.back().get() + offset;
  }

  template <class T>
  [[nodiscard]] T* allocate_array(std::size_t count) {
    return static_cast<T*>(allocate(count * sizeof(T) + (count == 0 ? 1 : 0), alignof(T)));
  }

  /// Copies bytes into the arena; the view stays valid for the arena's life.
  [[nodiscard]] std::string_view copy(std::string_view text) {
    char* p = allocate_array<char>(text.size());
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

 private:
  void grow(std::size_t at_least) {
    std::size_t size = next_block_ > at_least ? next_block_ : at_least;
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
    capacity_ = size;
    used_ = 0;
    next_block_ = size * 2;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t next_block_;
};

}  // namespace helmsar::json
