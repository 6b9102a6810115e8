// Field declarations of the candle, order-book, level and trade records.
#include "feeds/market_records_reader.hpp"

namespace helmsar {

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
