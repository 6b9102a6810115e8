// When the heap gives memory back to the system: glibc's thresholds settled for the builds a
// process makes, and the free memory of every heap given back once the work has shrunk.
#pragma once

#include <cstddef>

namespace helmsar {

/// glibc maps every block above its mmap threshold afresh, and gives back the top of a heap as
/// soon as more than its trim threshold is free there. Both start at 128 KiB and rise only when
/// the program frees a mapped block: to that block's size, and to twice it, up to 32 and 64 MiB.
/// A build frees blocks of about its response's size at its end (the facts' slots, the response,
/// the caller's copy of it); with thresholds below their sum, the next build of that size would
/// fault them all in again. This frees one block of `bytes` (at most 32 MiB) the first time a
/// build needs more than the process's thresholds were settled for, so that glibc sets them as
/// its own rule does after such a block; no page of the block is touched.
void settle_heap_thresholds(std::size_t bytes) noexcept;

/// Gives every free page of every heap of the process back to the system. Those pages are faulted
/// in again by whatever next needs them, so this is for work that has really shrunk.
void trim_heap() noexcept;

}  // namespace helmsar
