// FeedSnapshot and FeedsMap: the market data of one build.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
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
