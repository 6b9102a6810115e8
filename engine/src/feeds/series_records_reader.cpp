// Field declarations of the funding, open-interest and liquidation records, and the side; their
// lists come from the lists this thread kept from its last build.
#include "feeds/series_records_reader.hpp"

#include "feeds/record_storage.hpp"

namespace helmsar {

read::Read<std::vector<FundingPoint>> read_funding(const json::JsonValue& value) {
  return read::read_list<read::record_reader<FUNDING_POINT>,
                         &RecordStorage::take_for_this_thread<FundingPoint>>(value);
}

read::Read<std::vector<OiPoint>> read_open_interest(const json::JsonValue& value) {
  return read::read_list<read::record_reader<OI_POINT>,
                         &RecordStorage::take_for_this_thread<OiPoint>>(value);
}

read::Read<std::vector<Liquidation>> read_liquidations(const json::JsonValue& value) {
  return read::read_list<read::record_reader<LIQUIDATION>,
                         &RecordStorage::take_for_this_thread<Liquidation>>(value);
}

read::Read<Side> read_side(const json::JsonValue& value) {
  return read::read_enumeration<read_side_variant>(value);
}

read::Read<Side> read_side_variant(std::string_view name, const json::JsonValue* payload) {
  return read::read_enum_variant<Side, SIDE_JSON_NAMES>(name, payload);
}

}  // namespace helmsar
