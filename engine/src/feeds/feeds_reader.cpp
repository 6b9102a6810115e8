// Field declarations of a feed snapshot, and the map of snapshots.
#include "feeds/feeds_reader.hpp"

#include <utility>

#include "feeds/market_records_reader.hpp"
#include "feeds/series_records_reader.hpp"

namespace helmsar {

read::Read<FeedSnapshot> read_feed_snapshot(const json::JsonValue& value) {
  return read::read_record(value, FEED_SNAPSHOT);
}

std::expected<FeedsMap, JsonError> read_feeds(const json::JsonValue& value) {
  auto entries = read::read_map<read_feed_snapshot>(value);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return FeedsMap{std::move(*entries)};
}

}  // namespace helmsar
