// Process-unique thread identities, for binding each Helmsar object to the thread that made it.
#pragma once

#include <cstdint>

namespace helmsar::binding {

/// The calling thread's identity: taken from a process-wide counter on the thread's first call and
/// never handed out again, so a thread started after another one ended cannot inherit its objects.
[[nodiscard]] std::uint64_t current_thread_id() noexcept;

}  // namespace helmsar::binding
