// The feeds of a large build command read on the worker pool: the feeds object cut into stretches
// of whole snapshots, each stretch read by the same snapshot reader as the serial fast road.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "feeds/feed_snapshot.hpp"

namespace helmsar {

class WorkerPool;

struct ParallelFeedsOptions {
  /// Commands shorter than this are read on the calling thread. Measured on 8 workers, texts of
  /// many snapshots read twice as fast from 1 MiB on; below half of that the gain is lost in
  /// waking the pool, and a text that is one snapshot never gains (it costs a few percent).
  std::size_t min_text_bytes = std::size_t{1} << 20;
  /// The least text one stretch covers. Smaller stretches balance better, but each one draws on
  /// a worker whose first build also starts a heap of its own: 512 symbols in 1.4 MB read as fast
  /// in 5 stretches of this size as in 22 of 64 KiB, with 0.2x the text less at the peak.
  std::size_t min_stretch_bytes = std::size_t{256} << 10;
  /// Stretches per worker: more than one evens out snapshots of unequal size.
  std::size_t stretches_per_worker = 4;
};

/// What parse_build_command_feeds gives for `text`, read on the process pool when the text is
/// large enough and on the calling thread otherwise. None exactly when that reader declines.
/// A build of fewer than two specified symbols is read on the calling thread whatever its size:
/// its feeds are mostly the one snapshot it derives from, which a stretch of the pool would read
/// no faster, after a hand-off.
[[nodiscard]] std::optional<FeedsMap> read_build_command_feeds(std::string_view text,
                                                               std::size_t specified_symbols);

/// As above on `pool`, with the thresholds of `options`.
[[nodiscard]] std::optional<FeedsMap> read_build_command_feeds(std::string_view text,
                                                               WorkerPool& pool,
                                                               const ParallelFeedsOptions& options);

}  // namespace helmsar
