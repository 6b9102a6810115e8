// Field declarations of a feed snapshot, and the map of snapshots.
#include "feeds/feeds_reader.hpp"

#include <utility>

#include "feeds/market_records_reader.hpp"
#include "feeds/series_records_reader.hpp"

namespace helmsar {

namespace {

using read::field;
using read::Presence;
using read::RecordForms;

// The array form needs no rule of its own: the symbol is read before the missing candles are
// noticed, which gives the order empty array, non-string symbol, then one element.
constexpr auto FEED_SNAPSHOT = read::record(
    EXPECTED_FEED_SNAPSHOT, "struct FeedSnapshot with 7 elements", RecordForms::ObjectOrArray,
    field<&FeedSnapshot::symbol, read::read_string>("symbol"),
    field<&FeedSnapshot::candles, read_candles>("candles"),
    field<&FeedSnapshot::orderbook, read_orderbook>("orderbook", Presence::Optional),
    field<&FeedSnapshot::trades, read_trades>("trades", Presence::Defaulted),
    field<&FeedSnapshot::funding, read_funding>("funding", Presence::Defaulted),
    field<&FeedSnapshot::open_interest, read_open_interest>("open_interest", Presence::Defaulted),
    field<&FeedSnapshot::liquidations, read_liquidations>("liquidations", Presence::Defaulted));

}  // namespace

read::Read<FeedSnapshot> read_feed_snapshot(const json::JsonValue& value) {
  return read::read_record(value, FEED_SNAPSHOT);
}

std::expected<FeedsMap, JsonError> read_feeds(const json::JsonValue& value) {
  auto entries = read::read_map<read_feed_snapshot>(value);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return FeedsMap{std::move(*entries)};
}

}  // namespace helmsar
