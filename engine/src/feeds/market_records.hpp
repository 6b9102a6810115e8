// Candle, order-book and trade records of a feed snapshot.
#pragma once

#include <cstdint>
#include <vector>

namespace helmsar {

struct Candle {
  std::int64_t ts;
  double open;
  double high;
  double low;
  double close;
  double volume;

  friend bool operator==(const Candle&, const Candle&) = default;
};

/// One book level: price, then the quantity at that price.
struct PriceLevel {
  double price;
  double qty;

  friend bool operator==(const PriceLevel&, const PriceLevel&) = default;
};

struct OrderbookL2 {
  std::int64_t ts;
  std::vector<PriceLevel> bids;
  std::vector<PriceLevel> asks;

  friend bool operator==(const OrderbookL2&, const OrderbookL2&) = default;
};

struct Trade {
  std::int64_t ts;
  double price;
  double qty;
  bool buyer_maker;

  friend bool operator==(const Trade&, const Trade&) = default;
};

}  // namespace helmsar
