// Readers of a snapshot's funding, open-interest and liquidation series from a parsed JSON value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "feeds/series_records.hpp"
#include "json/json_value.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

[[nodiscard]] read::Read<std::vector<FundingPoint>> read_funding(const json::JsonValue& value);
[[nodiscard]] read::Read<std::vector<OiPoint>> read_open_interest(const json::JsonValue& value);
[[nodiscard]] read::Read<std::vector<Liquidation>> read_liquidations(const json::JsonValue& value);

/// "long" or "short", as a string or as a one-member object whose value is null.
[[nodiscard]] read::Read<Side> read_side(const json::JsonValue& value);
/// The name is judged before the payload, which must be absent (nullptr) or null.
[[nodiscard]] read::Read<Side> read_side_variant(std::string_view name,
                                                 const json::JsonValue* payload);

/// The records as both feed readers declare them.
inline constexpr auto FUNDING_POINT = read::record(
    read::ReadText::FundingPoint, read::ReadText::FundingPointLength,
    read::RecordForms::ObjectOrArray, read::field<&FundingPoint::ts, read::read_i64>("ts"),
    read::field<&FundingPoint::rate, read::read_f64>("rate"));
inline constexpr auto OI_POINT =
    read::record(read::ReadText::OiPoint, read::ReadText::OiPointLength,
                 read::RecordForms::ObjectOrArray, read::field<&OiPoint::ts, read::read_i64>("ts"),
                 read::field<&OiPoint::oi, read::read_f64>("oi"));
inline constexpr auto LIQUIDATION = read::record(
    read::ReadText::Liquidation, read::ReadText::LiquidationLength,
    read::RecordForms::ObjectOrArray, read::field<&Liquidation::ts, read::read_i64>("ts"),
    read::field<&Liquidation::side, read_side>("side"),
    read::field<&Liquidation::price, read::read_f64>("price"),
    read::field<&Liquidation::qty, read::read_f64>("qty"));

}  // namespace helmsar
