// Arena: bump allocation for the values of one JSON document, released all at once.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace helmsar::json {

class Arena {
 public:
  /// `first_block` sizes the first allocation; later blocks grow geometrically.
  explicit Arena(std::size_t first_block = 4096)
      : next_block_(first_block < 256 ? 256 : first_block) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        capacity_(std::exchange(other.capacity_, 0)),
        used_(std::exchange(other.used_, 0)),
        next_block_(other.next_block_) {
    other.blocks_.clear();
  }
  Arena& operator=(Arena&& other) noexcept {
    if (this != &other) {
      release();
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      capacity_ = std::exchange(other.capacity_, 0);
      used_ = std::exchange(other.used_, 0);
      next_block_ = other.next_block_;
    }
    return *this;
  }
  ~Arena() { release(); }

  [[nodiscard]] void* allocate(std::size_t bytes, std::size_t align) {
    std::size_t offset = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || offset + bytes > capacity_) {
      grow(bytes + align);
      offset = (used_ + align - 1) & ~(align - 1);
    }
    used_ = offset + bytes;
    return blocks_.back().data + offset;
  }

  template <class T>
  [[nodiscard]] T* allocate_array(std::size_t count) {
    return static_cast<T*>(allocate(count * sizeof(T) + (count == 0 ? 1 : 0), alignof(T)));
  }

  /// Frees the block this thread keeps for its next document.
  static void release_kept_block() noexcept {
    Block& kept = kept_block();
    std::free(kept.data);
    kept = Block{nullptr, 0};
  }

  /// Copies bytes into the arena; the view stays valid for the arena's life.
  [[nodiscard]] std::string_view copy(std::string_view text) {
    char* p = allocate_array<char>(text.size());
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

 private:
  struct Block {
    std::byte* data;
    std::size_t size;
  };

  // The kernel zeroes every fresh page, which costs a large parse a fifth of its time, so each
  // thread keeps one released block of up to this size for its next document.
  static constexpr std::size_t KEPT_BLOCK_MAX = std::size_t{128} << 20;

  static Block& kept_block() {
    thread_local struct Kept {
      Block block{nullptr, 0};
      ~Kept() { std::free(block.data); }
    } kept;
    return kept.block;
  }

  void grow(std::size_t at_least) {
    // Room for the block's entry first: once the block is taken, nothing may throw and lose it.
    blocks_.reserve(blocks_.size() + 1);
    std::size_t size = next_block_ > at_least ? next_block_ : at_least;
    Block& kept = kept_block();
    Block block{nullptr, 0};
    if (kept.data != nullptr && kept.size >= size) {
      block = std::exchange(kept, Block{nullptr, 0});
    } else {
      block = {static_cast<std::byte*>(std::malloc(size)), size};
    }
    if (block.data == nullptr) throw std::bad_alloc();
    blocks_.push_back(block);
    capacity_ = block.size;
    used_ = 0;
    next_block_ = size * 2;
  }

  void release() noexcept {
    Block& kept = kept_block();
    for (Block& block : blocks_) {
      if (block.size <= KEPT_BLOCK_MAX && block.size > kept.size) {
        std::free(kept.data);
        kept = block;
      } else {
        std::free(block.data);
      }
    }
    blocks_.clear();
  }

  std::vector<Block> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t next_block_;
};

}  // namespace helmsar::json
