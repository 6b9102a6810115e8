// Field declarations of the candle, order-book, level and trade records; their lists come from
// the lists this thread kept from its last build.
#include "feeds/market_records_reader.hpp"

#include "feeds/record_storage.hpp"

namespace helmsar {

read::Read<std::vector<Candle>> read_candles(const json::JsonValue& value) {
  return read::read_list<read::record_reader<CANDLE>, &RecordStorage::take_for_this_thread<Candle>>(
      value);
}

read::Read<std::vector<Trade>> read_trades(const json::JsonValue& value) {
  return read::read_list<read::record_reader<TRADE>, &RecordStorage::take_for_this_thread<Trade>>(
      value);
}

read::Read<std::optional<OrderbookL2>> read_orderbook(const json::JsonValue& value) {
  return read::read_optional<read::record_reader<ORDERBOOK_L2>>(value);
}

read::Read<std::vector<PriceLevel>> read_price_levels(const json::JsonValue& value) {
  return read::read_list<read::record_reader<PRICE_LEVEL>,
                         &RecordStorage::take_for_this_thread<PriceLevel>>(value);
}

}  // namespace helmsar
