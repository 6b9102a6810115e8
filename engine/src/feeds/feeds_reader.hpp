// Reader of the "feeds" member of a build request: one snapshot per member, keyed by its name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "feeds/feed_snapshot.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

inline constexpr std::string_view EXPECTED_FEED_SNAPSHOT = "struct FeedSnapshot";

/// An object of snapshots; the first failing member in byte order of the names decides the error,
/// and nothing read before it is kept.
[[nodiscard]] std::expected<FeedsMap, JsonError> read_feeds(const json::JsonValue& value);

/// One snapshot, in its object or array form.
[[nodiscard]] read::Read<FeedSnapshot> read_feed_snapshot(const json::JsonValue& value);

/// Releases the map with its keys, snapshots and lists.
inline void drop_feeds(FeedsMap&& feeds) {
  FeedsMap released = std::move(feeds);
}

inline void expected_text_feed_snapshot(std::string& sink) {
  sink += EXPECTED_FEED_SNAPSHOT;
}

}  // namespace helmsar
