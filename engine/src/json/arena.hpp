// Arena: bump allocation for the values of one JSON document, released all at once.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "threads/per_thread.hpp"

namespace helmsar::json {

class Arena {
 public:
  /// Blocks of at least this size are mapped from the system and may be kept for the next
  /// document on the same thread; smaller ones come from malloc.
  static constexpr std::size_t LARGE_BLOCK = std::size_t{1} << 20;
  /// What a thread's kept block may hold in memory at most, in bytes the system backs.
  static constexpr std::size_t KEPT_BYTES_MAX = std::size_t{512} << 20;
  /// How many recent commands decide how much of the kept block stays backed.
  static constexpr std::size_t RECENT_COMMANDS = 4;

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
    if (Kept* k = PerThread<Kept>::find()) {
      unmap(k->block);
      k->block = Block{};
    }
  }

  /// Ends a command of this thread: it counts as one of the recent commands, with the most that
  /// one of the documents it parsed since the last call filled in mapped blocks (none, when it
  /// parsed none or only small ones). True when pages of the kept block went back: what the
  /// thread parses has shrunk, and the heap a parse also uses may be trimmed.
  static bool finish_command() noexcept {
    // A thread that never parsed a large document keeps nothing to give back.
    Kept* k = PerThread<Kept>::find();
    if (k == nullptr) return false;
    k->recent[k->next] = std::exchange(k->command_used, 0);
    k->next = (k->next + 1) % RECENT_COMMANDS;
    return give_back(*k, *std::ranges::max_element(k->recent));
  }

  /// Copies bytes into the arena; the view stays valid for the arena's life.
  [[nodiscard]] std::string_view copy(std::string_view text) {
    char* p = allocate_array<char>(text.size());
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  /// The bytes this thread holds in its kept block between documents (pages it has touched and
  /// not given back): at most KEPT_BYTES_MAX, and after a command at most twice the most that one
  /// of the last RECENT_COMMANDS commands filled.
  [[nodiscard]] static std::size_t kept_bytes() {
    const Kept* k = PerThread<Kept>::find();
    return k == nullptr ? 0 : k->block.resident;
  }

 private:
  struct Block {
    std::byte* data = nullptr;
    std::size_t size = 0;
    std::size_t resident = 0;  // bytes from the start that may be backed by memory
    std::size_t used = 0;      // bytes from the start that this arena filled
    bool mapped = false;
  };

  // Where the system backs memory with huge pages they are this large; mapping and giving back
  // in whole steps of it never splits one.
  static constexpr std::size_t PAGE_ROUND = std::size_t{2} << 20;

  static constexpr std::size_t round_up(std::size_t bytes, std::size_t to) {
    return (bytes + to - 1) / to * to;
  }

  // The kernel zeroes and maps every fresh page, which costs a large parse about a third of its
  // time, so each thread keeps its largest mapped block for the next document. Only what recent
  // commands used stays backed: a thread whose commands shrink gives the rest back.
  struct Kept {
    Block block;
    std::array<std::size_t, RECENT_COMMANDS> recent{};
    std::size_t next = 0;
    std::size_t command_used = 0;  // the most one document of the running command filled
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() { unmap(block); }
  };

  static Block map(std::size_t size) {
    size = round_up(size, PAGE_ROUND);
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return {.mapped = true};
    return {static_cast<std::byte*>(p), size, 0, 0, true};
  }

  static void unmap(const Block& block) noexcept {
    if (block.data != nullptr) ::munmap(block.data, block.size);
  }

  void close_block(Block& block) const noexcept {
    block.used = used_;
    block.resident = std::max(block.resident, used_);
  }

  void grow(std::size_t at_least) {
    // Room for the block's entry first: once the block is taken, nothing may throw and lose it.
    blocks_.reserve(blocks_.size() + 1);
    std::size_t size = next_block_ > at_least ? next_block_ : at_least;
    Block block;
    if (size >= LARGE_BLOCK) {
      Block& kept_block = PerThread<Kept>::get().block;
      block = kept_block.size >= size ? std::exchange(kept_block, Block{}) : map(size);
    } else {
      block = {static_cast<std::byte*>(std::malloc(size)), size, 0, 0, false};
    }
    if (block.data == nullptr) throw std::bad_alloc();
    if (!blocks_.empty()) close_block(blocks_.back());
    blocks_.push_back(block);
    capacity_ = block.size;
    used_ = 0;
    next_block_ = block.size * 2;
  }

  void release() noexcept {
    if (blocks_.empty()) return;
    close_block(blocks_.back());
    // A document released on a thread that never read one has nowhere to leave its block.
    Kept* k = PerThread<Kept>::find();
    std::size_t mapped_used = 0;
    for (Block& block : blocks_) {
      if (!block.mapped) {
        std::free(block.data);
        continue;
      }
      mapped_used += block.used;
      if (k != nullptr && block.size > k->block.size) std::swap(block, k->block);
      unmap(block);
    }
    blocks_.clear();
    if (mapped_used == 0 || k == nullptr) return;
    k->command_used = std::max(k->command_used, mapped_used);
    static_cast<void>(
        give_back(*k, std::max(k->command_used, *std::ranges::max_element(k->recent))));
  }

  // Documents of a similar size fill a little more or less each time, and a page given back is
  // faulted in again by the next one that reaches it. So pages go back only once more than twice
  // the `need` of the recent commands is backed, and then down to that need; never more than the
  // bound stays. Pages given back read as zeros if touched again.
  static bool give_back(Kept& k, std::size_t need) noexcept {
    need = round_up(std::min(need, KEPT_BYTES_MAX), PAGE_ROUND);
    if (k.block.resident <= std::min(2 * need, KEPT_BYTES_MAX)) return false;
    const std::size_t keep = std::min(need, k.block.size);
    ::madvise(k.block.data + keep, round_up(k.block.resident, PAGE_ROUND) - keep, MADV_DONTNEED);
    k.block.resident = keep;
    return true;
  }

  std::vector<Block> blocks_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t next_block_;
};

}  // namespace helmsar::json
