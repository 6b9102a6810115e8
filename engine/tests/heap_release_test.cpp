// glibc's thresholds, settled for a build's blocks: blocks of that size then come from the heap
// and stay there for the next build, instead of being mapped afresh each time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "helmsar/heap_release.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELMSAR_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HELMSAR_OWN_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && !defined(HELMSAR_OWN_ALLOCATOR)
#include <malloc.h>

namespace helmsar {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

// Each test runs in a process of its own, which has freed no large block yet: glibc would map a
// block of a few MiB and unmap it when freed.
TEST(HeapRelease, SettledThresholdsKeepBlocksOfThatSizeInTheHeap) {
  settle_heap_thresholds(8 * MiB);
  const std::size_t mapped = mallinfo2().hblks;
  for (int round = 0; round < 3; ++round) {
    void* block = std::malloc(3 * MiB);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mapped) << "mapped afresh in round " << round;
    std::free(block);
  }
  // Settling for less than before changes nothing, and costs no block.
  settle_heap_thresholds(MiB);
  void* block = std::malloc(6 * MiB);
  EXPECT_EQ(mallinfo2().hblks, mapped);
  std::free(block);
}

}  // namespace
}  // namespace helmsar
#endif
