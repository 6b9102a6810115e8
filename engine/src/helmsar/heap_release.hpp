// When the heap gives memory back to the system: the free memory of every heap, once the work
// has shrunk.
#pragma once

namespace helmsar {

/// Gives every free page of every heap of the process back to the system. Those pages are faulted
/// in again by whatever next needs them, so this is for work that has really shrunk.
void trim_heap() noexcept;

}  // namespace helmsar
