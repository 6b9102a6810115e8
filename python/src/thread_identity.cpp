// Process-unique thread identities drawn from one atomic counter.
#include "thread_identity.hpp"

#include <atomic>

namespace helmsar::binding {

namespace {
// Starts at 1 so that 0 never names a thread.
std::atomic<std::uint64_t> next_thread_id{1};
}  // namespace

std::uint64_t current_thread_id() noexcept {
  // pthread ids and Python thread idents are reused once a thread ends; this counter is not.
  thread_local const std::uint64_t id = next_thread_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

}  // namespace helmsar::binding
