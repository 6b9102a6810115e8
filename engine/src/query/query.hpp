// Query answering: the fact kinds a free-text question mentions, as "get_fact" tool calls.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "helmsar/fact_kind.hpp"
#include "helmsar/market_context.hpp"
#include "json/arena.hpp"
#include "json/json_value.hpp"

namespace helmsar {

/// One request to the caller to fetch the fact of `kind` for `symbol`.
struct ToolCall {
  std::string tool;
  std::string symbol;
  FactKind kind;

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

inline constexpr std::string_view GET_FACT_TOOL = "get_fact";

/// A keyword (lower-case ASCII) and the kinds a question containing it asks for.
struct QueryKeyword {
  static constexpr std::size_t MAX_KINDS = 2;

  std::string_view keyword;
  std::array<FactKind, MAX_KINDS> kind_slots;
  std::size_t kind_count;

  [[nodiscard]] constexpr std::span<const FactKind> kinds() const {
    return std::span<const FactKind>(kind_slots).first(kind_count);
  }
};

namespace detail {
constexpr QueryKeyword keyword_row(std::string_view keyword, FactKind kind) {
  return {keyword, {kind, kind}, 1};
}
constexpr QueryKeyword keyword_row(std::string_view keyword, FactKind first, FactKind second) {
  return {keyword, {first, second}, 2};
}
}  // namespace detail

inline constexpr std::size_t QUERY_KEYWORD_COUNT = 21;

/// Keywords match anywhere in the lower-cased question, word boundaries playing no part.
inline constexpr std::array<QueryKeyword, QUERY_KEYWORD_COUNT> QUERY_KEYWORDS = {
    detail::keyword_row("dump", FactKind::PriceMove, FactKind::LiquidationCluster),
    detail::keyword_row("crash", FactKind::PriceMove, FactKind::LiquidationCluster),
    detail::keyword_row("sell", FactKind::PriceMove, FactKind::LiquidationCluster),
    detail::keyword_row("drop", FactKind::PriceMove),
    detail::keyword_row("fall", FactKind::PriceMove),
    detail::keyword_row("pump", FactKind::PriceMove, FactKind::OiChange),
    detail::keyword_row("rally", FactKind::PriceMove, FactKind::OiChange),
    detail::keyword_row("moon", FactKind::PriceMove, FactKind::OiChange),
    detail::keyword_row("rise", FactKind::PriceMove),
    detail::keyword_row("surge", FactKind::PriceMove, FactKind::VolatilitySpike),
    detail::keyword_row("liquidat", FactKind::LiquidationCluster),
    detail::keyword_row("cascade", FactKind::LiquidationCluster),
    detail::keyword_row("funding", FactKind::FundingFlip),
    detail::keyword_row("open interest", FactKind::OiChange),
    detail::keyword_row("leverage", FactKind::OiChange, FactKind::LiquidationCluster),
    detail::keyword_row("order book", FactKind::OrderbookImbalance),
    detail::keyword_row("orderbook", FactKind::OrderbookImbalance),
    detail::keyword_row("imbalance", FactKind::OrderbookImbalance),
    detail::keyword_row("book", FactKind::OrderbookImbalance),
    detail::keyword_row("volatil", FactKind::VolatilitySpike),
    detail::keyword_row("move", FactKind::PriceMove),
};

/// One "get_fact" call per distinct (kind, symbol) among the facts whose kind the question
/// mentions (every kind when it mentions none), ordered by kind and then by symbol bytes.
[[nodiscard]] std::vector<ToolCall> query_tool_calls(std::string_view question,
                                                     std::span<const Fact> facts);

/// An array with one object per call, members "kind", "symbol", "tool". The strings view the
/// calls' texts, which must outlive the value.
[[nodiscard]] json::JsonValue tool_calls_to_json_value(const std::vector<ToolCall>& calls,
                                                       json::Arena& arena);

}  // namespace helmsar
