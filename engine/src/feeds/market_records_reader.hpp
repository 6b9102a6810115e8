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

[[nodiscard]] read::Read<std::vector<Candle>> read_candles(const json::JsonValue& value);
[[nodiscard]] read::Read<std::vector<Trade>> read_trades(const json::JsonValue& value);
/// null gives no order book.
[[nodiscard]] read::Read<std::optional<OrderbookL2>> read_orderbook(const json::JsonValue& value);
/// One book side: an array of [price, qty] pairs.
[[nodiscard]] read::Read<std::vector<PriceLevel>> read_price_levels(const json::JsonValue& value);

/// The records as both feed readers declare them: names, presence and kinds of the fields.
inline constexpr auto CANDLE =
    read::record(read::ReadText::Candle, read::ReadText::CandleLength,
                 read::RecordForms::ObjectOrArray, read::field<&Candle::ts, read::read_i64>("ts"),
                 read::field<&Candle::open, read::read_f64>("open"),
                 read::field<&Candle::high, read::read_f64>("high"),
                 read::field<&Candle::low, read::read_f64>("low"),
                 read::field<&Candle::close, read::read_f64>("close"),
                 read::field<&Candle::volume, read::read_f64>("volume"));
// The names only label the fields; a level is read by position alone.
inline constexpr auto PRICE_LEVEL = read::record(
    read::ReadText::PriceLevel, read::ReadText::PriceLevel, read::RecordForms::ArrayOnly,
    read::field<&PriceLevel::price, read::read_f64>("price"),
    read::field<&PriceLevel::qty, read::read_f64>("qty"));
inline constexpr auto ORDERBOOK_L2 = read::record(
    read::ReadText::OrderbookL2, read::ReadText::OrderbookL2Length,
    read::RecordForms::ObjectOrArray, read::field<&OrderbookL2::ts, read::read_i64>("ts"),
    read::field<&OrderbookL2::bids, read_price_levels>("bids"),
    read::field<&OrderbookL2::asks, read_price_levels>("asks"));
inline constexpr auto TRADE =
    read::record(read::ReadText::Trade, read::ReadText::TradeLength,
                 read::RecordForms::ObjectOrArray, read::field<&Trade::ts, read::read_i64>("ts"),
                 read::field<&Trade::price, read::read_f64>("price"),
                 read::field<&Trade::qty, read::read_f64>("qty"),
                 read::field<&Trade::buyer_maker, read::read_bool>("buyer_maker"));

}  // namespace helmsar
