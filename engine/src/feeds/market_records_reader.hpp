// Readers of a snapshot's candles, order book and trades from a parsed JSON value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/market_records.hpp"
#include "json/json_value.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

inline constexpr std::string_view EXPECTED_CANDLE = "struct Candle";
inline constexpr std::string_view EXPECTED_ORDERBOOK_L2 = "struct OrderbookL2";
inline constexpr std::string_view EXPECTED_TRADE = "struct Trade";
/// A level has no named form, so its type and length failures share one text.
inline constexpr std::string_view EXPECTED_PRICE_LEVEL = "an array of length 2";

[[nodiscard]] read::Read<std::vector<Candle>> read_candles(const json::JsonValue& value);
[[nodiscard]] read::Read<std::vector<Trade>> read_trades(const json::JsonValue& value);
/// null gives no order book.
[[nodiscard]] read::Read<std::optional<OrderbookL2>> read_orderbook(const json::JsonValue& value);
/// One book side: an array of [price, qty] pairs.
[[nodiscard]] read::Read<std::vector<PriceLevel>> read_price_levels(const json::JsonValue& value);

inline void expected_text_candle(std::string& sink) {
  sink += EXPECTED_CANDLE;
}
inline void expected_text_orderbook_l2(std::string& sink) {
  sink += EXPECTED_ORDERBOOK_L2;
}
inline void expected_text_trade(std::string& sink) {
  sink += EXPECTED_TRADE;
}

}  // namespace helmsar
