// Field declarations of the candle, order-book, level and trade records.
#include "feeds/market_records_reader.hpp"

namespace helmsar {

namespace {

using read::field;
using read::read_bool;
using read::read_f64;
using read::read_i64;
using read::RecordForms;

constexpr auto CANDLE = read::record(
    EXPECTED_CANDLE, "struct Candle with 6 elements", RecordForms::ObjectOrArray,
    field<&Candle::ts, read_i64>("ts"), field<&Candle::open, read_f64>("open"),
    field<&Candle::high, read_f64>("high"), field<&Candle::low, read_f64>("low"),
    field<&Candle::close, read_f64>("close"), field<&Candle::volume, read_f64>("volume"));

// The names only label the fields; a level is read by position alone.
constexpr auto PRICE_LEVEL = read::record(
    EXPECTED_PRICE_LEVEL, EXPECTED_PRICE_LEVEL, RecordForms::ArrayOnly,
    field<&PriceLevel::price, read_f64>("price"), field<&PriceLevel::qty, read_f64>("qty"));

constexpr auto ORDERBOOK_L2 = read::record(
    EXPECTED_ORDERBOOK_L2, "struct OrderbookL2 with 3 elements", RecordForms::ObjectOrArray,
    field<&OrderbookL2::ts, read_i64>("ts"), field<&OrderbookL2::bids, read_price_levels>("bids"),
    field<&OrderbookL2::asks, read_price_levels>("asks"));

constexpr auto TRADE = read::record(
    EXPECTED_TRADE, "struct Trade with 4 elements", RecordForms::ObjectOrArray,
    field<&Trade::ts, read_i64>("ts"), field<&Trade::price, read_f64>("price"),
    field<&Trade::qty, read_f64>("qty"), field<&Trade::buyer_maker, read_bool>("buyer_maker"));

}  // namespace

read::Read<std::vector<Candle>> read_candles(const json::JsonValue& value) {
  return read::read_list<read::record_reader<CANDLE>>(value);
}

read::Read<std::vector<Trade>> read_trades(const json::JsonValue& value) {
  return read::read_list<read::record_reader<TRADE>>(value);
}

read::Read<std::optional<OrderbookL2>> read_orderbook(const json::JsonValue& value) {
  return read::read_optional<read::record_reader<ORDERBOOK_L2>>(value);
}

read::Read<std::vector<PriceLevel>> read_price_levels(const json::JsonValue& value) {
  return read::read_list<read::record_reader<PRICE_LEVEL>>(value);
}

}  // namespace helmsar
