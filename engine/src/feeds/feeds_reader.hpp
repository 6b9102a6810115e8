// Reader of the "feeds" member of a build request: one snapshot per member, keyed by its name.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "feeds/feed_snapshot.hpp"
#include "feeds/market_records_reader.hpp"
#include "feeds/series_records_reader.hpp"
#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

// The array form needs no rule of its own: the symbol is read before the missing candles are
// noticed, which gives the order empty array, non-string symbol, then one element.
inline constexpr auto FEED_SNAPSHOT = read::record(
    read::ReadText::FeedSnapshot, read::ReadText::FeedSnapshotLength,
    read::RecordForms::ObjectOrArray,
    read::field<&FeedSnapshot::symbol, read::read_string>("symbol"),
    read::field<&FeedSnapshot::candles, read_candles>("candles"),
    read::field<&FeedSnapshot::orderbook, read_orderbook>("orderbook", read::Presence::Optional),
    read::field<&FeedSnapshot::trades, read_trades>("trades", read::Presence::Defaulted),
    read::field<&FeedSnapshot::funding, read_funding>("funding", read::Presence::Defaulted),
    read::field<&FeedSnapshot::open_interest, read_open_interest>("open_interest",
                                                                  read::Presence::Defaulted),
    read::field<&FeedSnapshot::liquidations, read_liquidations>("liquidations",
                                                                read::Presence::Defaulted));

/// An object of snapshots; the first failing member in byte order of the names decides the error,
/// and nothing read before it is kept.
[[nodiscard]] std::expected<FeedsMap, JsonError> read_feeds(const json::JsonValue& value);

/// One snapshot, in its object or array form.
[[nodiscard]] read::Read<FeedSnapshot> read_feed_snapshot(const json::JsonValue& value);

/// Releases the map with its keys, snapshots and lists.
inline void drop_feeds(FeedsMap&& feeds) {
  FeedsMap released = std::move(feeds);
}

}  // namespace helmsar
