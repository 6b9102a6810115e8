// A market context as JSON: the compact response text of a build, and the reader of a context
// handed back with a query.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/json_error.hpp"
#include "helmsar/market_context.hpp"
#include "json/json_value.hpp"

namespace helmsar {

/// `{"facts":[...],"symbols":[...],"lookback":N}` with members in declaration order, written in
/// one pass; a value or magnitude that is not finite is written null.
[[nodiscard]] std::string write_context_json(const MarketContext& context);

/// A context object or array; the first failing member in byte order of the keys decides.
[[nodiscard]] std::expected<MarketContext, JsonError> read_market_context(
    const json::JsonValue& value);

/// An array of facts, each an object or an array of its six fields.
[[nodiscard]] std::expected<std::vector<Fact>, JsonError> read_facts(const json::JsonValue& value);

}  // namespace helmsar
