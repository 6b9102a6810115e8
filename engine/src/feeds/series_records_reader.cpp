// Field declarations of the funding, open-interest and liquidation records, and the side.
#include "feeds/series_records_reader.hpp"

namespace helmsar {

namespace {

using read::field;
using read::read_f64;
using read::read_i64;
using read::RecordForms;

constexpr auto FUNDING_POINT = read::record(
    EXPECTED_FUNDING_POINT, "struct FundingPoint with 2 elements", RecordForms::ObjectOrArray,
    field<&FundingPoint::ts, read_i64>("ts"), field<&FundingPoint::rate, read_f64>("rate"));

constexpr auto OI_POINT =
    read::record(EXPECTED_OI_POINT, "struct OiPoint with 2 elements", RecordForms::ObjectOrArray,
                 field<&OiPoint::ts, read_i64>("ts"), field<&OiPoint::oi, read_f64>("oi"));

constexpr auto LIQUIDATION = read::record(
    EXPECTED_LIQUIDATION, "struct Liquidation with 4 elements", RecordForms::ObjectOrArray,
    field<&Liquidation::ts, read_i64>("ts"), field<&Liquidation::side, read_side>("side"),
    field<&Liquidation::price, read_f64>("price"), field<&Liquidation::qty, read_f64>("qty"));

}  // namespace

read::Read<std::vector<FundingPoint>> read_funding(const json::JsonValue& value) {
  return read::read_list<read::record_reader<FUNDING_POINT>>(value);
}

read::Read<std::vector<OiPoint>> read_open_interest(const json::JsonValue& value) {
  return read::read_list<read::record_reader<OI_POINT>>(value);
}

read::Read<std::vector<Liquidation>> read_liquidations(const json::JsonValue& value) {
  return read::read_list<read::record_reader<LIQUIDATION>>(value);
}

read::Read<Side> read_side(const json::JsonValue& value) {
  return read::read_enumeration<read_side_variant>(value);
}

read::Read<Side> read_side_variant(std::string_view name, const json::JsonValue* payload) {
  return read::read_enum_variant<Side, SIDE_JSON_NAMES>(name, payload);
}

}  // namespace helmsar
