// Feeds written out field by field, floats by their bits (operator== would take -0.0 for 0.0):
// what the tests and the fuzz targets compare when two roads must read the same feeds.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "feeds/feed_snapshot.hpp"

namespace helmsar::feeds_dump {

// Writes the double's 64-bit pattern as a decimal integer, so -0.0 and 0.0 differ and two NaNs
// match only when their bits do; a space ends every value.
inline void put(std::string& out, double x) {
  out += std::to_string(std::bit_cast<std::uint64_t>(x));
  out += ' ';
}
inline void put(std::string& out, std::int64_t x) {
  out += std::to_string(x);
  out += ' ';
}

// Snapshots follow the order of entries, so the same snapshots in a different order dump
// differently. An absent book writes "none", while an empty book writes its ts followed by "| | ",
// which keeps the two cases apart.
inline std::string dump(const FeedsMap& feeds) {
  std::string out;
  for (const auto& [key, s] : feeds.entries) {
    out += "key[" + key + "] symbol[" + s.symbol + "]\n candles ";
    for (const Candle& c : s.candles) {
      put(out, c.ts), put(out, c.open), put(out, c.high), put(out, c.low), put(out, c.close);
      put(out, c.volume);
    }
    out += "\n book ";
    if (s.orderbook) {
      put(out, s.orderbook->ts);
      for (const auto* side : {&s.orderbook->bids, &s.orderbook->asks}) {
        out += "| ";
        for (const PriceLevel& l : *side) put(out, l.price), put(out, l.qty);
      }
    } else {
      out += "none";
    }
    out += "\n trades ";
    for (const Trade& t : s.trades) {
      put(out, t.ts), put(out, t.price), put(out, t.qty);
      // T or F marks buyer_maker, just as L or S marks the liquidation side below.
      out += t.buyer_maker ? "T " : "F ";
    }
    out += "\n funding ";
    for (const FundingPoint& f : s.funding) put(out, f.ts), put(out, f.rate);
    out += "\n oi ";
    for (const OiPoint& o : s.open_interest) put(out, o.ts), put(out, o.oi);
    out += "\n liquidations ";
    for (const Liquidation& l : s.liquidations) {
      put(out, l.ts);
      out += l.side == Side::Long ? "L " : "S ";
      put(out, l.price), put(out, l.qty);
    }
    out += '\n';
  }
  return out;
}

}  // namespace helmsar::feeds_dump
