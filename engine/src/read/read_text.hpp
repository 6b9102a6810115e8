// Every text the reading layer names a value by in its failures: what a reader expected, the
// length a record's array form takes, and what was found where it is not a whole scalar. One
// table, so that the value layer, the text route and the fast feeds road cannot spell one apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace helmsar::read {

enum class ReadText : std::uint8_t {
  // What the scalar readers and combinators expect.
  String,
  I64,
  U32,
  F64,
  Bool,
  Sequence,
  Map,
  StringOrMap,
  SingleKey,
  Unit,
  FewerElements,
  // The records, each with the length of its array form.
  Candle,
  CandleLength,
  OrderbookL2,
  OrderbookL2Length,
  PriceLevel,  // a level has no named form: its type and length failures share one text
  Trade,
  TradeLength,
  FundingPoint,
  FundingPointLength,
  OiPoint,
  OiPointLength,
  Liquidation,
  LiquidationLength,
  FeedSnapshot,
  FeedSnapshotLength,
  Fact,
  FactLength,
  MarketContext,
  MarketContextLength,
  ContextSpec,
  ContextSpecLength,
  // What was found, for an array or object.
  FoundSequence,
  FoundMap,
};

/// Reached only when a ReadText holds no value of the enumeration: a broken invariant.
[[noreturn]] void read_text_of_no_kind(ReadText text);

constexpr std::string_view read_text(ReadText text) {
  switch (text) {
    case ReadText::String:
      return "a string";
    case ReadText::I64:
      return "i64";
    case ReadText::U32:
      return "u32";
    case ReadText::F64:
      return "f64";
    case ReadText::Bool:
      return "a boolean";
    case ReadText::Sequence:
      return "a sequence";
    case ReadText::Map:
      return "a map";
    case ReadText::StringOrMap:
      return "string or map";
    case ReadText::SingleKey:
      return "map with a single key";
    case ReadText::Unit:
      return "unit";
    case ReadText::FewerElements:
      return "fewer elements in array";
    case ReadText::Candle:
      return "struct Candle";
    case ReadText::CandleLength:
      return "struct Candle with 6 elements";
    case ReadText::OrderbookL2:
      return "struct OrderbookL2";
    case ReadText::OrderbookL2Length:
      return "struct OrderbookL2 with 3 elements";
    case ReadText::PriceLevel:
      return "an array of length 2";
    case ReadText::Trade:
      return "struct Trade";
    case ReadText::TradeLength:
      return "struct Trade with 4 elements";
    case ReadText::FundingPoint:
      return "struct FundingPoint";
    case ReadText::FundingPointLength:
      return "struct FundingPoint with 2 elements";
    case ReadText::OiPoint:
      return "struct OiPoint";
    case ReadText::OiPointLength:
      return "struct OiPoint with 2 elements";
    case ReadText::Liquidation:
      return "struct Liquidation";
    case ReadText::LiquidationLength:
      return "struct Liquidation with 4 elements";
    case ReadText::FeedSnapshot:
      return "struct FeedSnapshot";
    case ReadText::FeedSnapshotLength:
      return "struct FeedSnapshot with 7 elements";
    case ReadText::Fact:
      return "struct Fact";
    case ReadText::FactLength:
      return "struct Fact with 6 elements";
    case ReadText::MarketContext:
      return "struct MarketContext";
    case ReadText::MarketContextLength:
      return "struct MarketContext with 3 elements";
    case ReadText::ContextSpec:
      return "struct ContextSpec";
    case ReadText::ContextSpecLength:
      return "struct ContextSpec with 4 elements";
    case ReadText::FoundSequence:
      return "sequence";
    case ReadText::FoundMap:
      return "map";
  }
  read_text_of_no_kind(text);
}

}  // namespace helmsar::read
