// FeedSnapshot and FeedsMap: the market data of one build.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "feeds/market_records.hpp"
#include "feeds/series_records.hpp"

namespace helmsar {

struct FeedSnapshot {
  std::string symbol;
  std::vector<Candle> candles;
  std::optional<OrderbookL2> orderbook;
  std::vector<Trade> trades;
  std::vector<FundingPoint> funding;
  std::vector<OiPoint> open_interest;
  std::vector<Liquidation> liquidations;

  friend bool operator==(const FeedSnapshot&, const FeedSnapshot&) = default;
};

/// How many kinds of record a snapshot lists (an order book's levels counted once).
inline constexpr std::size_t RECORD_KINDS = 6;

/// The number of a record kind, 0 to RECORD_KINDS - 1, for what is kept per kind.
template <class T>
constexpr std::size_t record_kind() {
  if constexpr (std::is_same_v<T, Candle>) return 0;
  if constexpr (std::is_same_v<T, PriceLevel>) return 1;
  if constexpr (std::is_same_v<T, Trade>) return 2;
  if constexpr (std::is_same_v<T, FundingPoint>) return 3;
  if constexpr (std::is_same_v<T, OiPoint>) return 4;
  if constexpr (std::is_same_v<T, Liquidation>) return 5;
}

/// The feeds of one build, keyed by the member names of the "feeds" object. Entries are kept in
/// ascending byte order of their keys, each key once, so lookup is a binary search.
struct FeedsMap {
  std::vector<std::pair<std::string, FeedSnapshot>> entries;

  const FeedSnapshot* find(std::string_view key) const {
    auto it =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const auto& entry, std::string_view k) { return entry.first < k; });
    return it != entries.end() && it->first == key ? &it->second : nullptr;
  }
};

}  // namespace helmsar
