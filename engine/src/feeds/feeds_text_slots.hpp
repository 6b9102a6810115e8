// The fast feeds road's view of each record: one slot per field, naming the member and how the
// text reader fills it, checked at compile time against the declaration the exact road reads by,
// so that the two roads cannot disagree on a field's name, presence, order or reader.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "feeds/feeds_reader.hpp"
#include "feeds/market_records_reader.hpp"
#include "feeds/series_records_reader.hpp"
#include "read/value_reader.hpp"

namespace helmsar::feeds_text {

/// How the text reader fills a field: a number straight into an f64 or i64 member, a list of
/// records element by element, an optional record (null, or the record), or any other value
/// through the declared reader.
enum class SlotKind : std::uint8_t { F64, I64, Declared, List, OptionalRecord };

template <auto Reader, auto Known>
constexpr bool is_reader() {
  if constexpr (std::is_same_v<decltype(Reader), decltype(Known)>) {
    return Reader == Known;
  } else {
    return false;
  }
}

/// A field read as a scalar. `Reader` is the field's declared reader.
template <auto Member, auto Reader>
struct Slot {
  using Record = typename read::MemberOf<decltype(Member)>::Record;
  static constexpr auto MEMBER = Member;
  static constexpr auto READ = &read::read_member<Member, Reader>;
  static constexpr SlotKind KIND = is_reader<Reader, &read::read_f64>()   ? SlotKind::F64
                                   : is_reader<Reader, &read::read_i64>() ? SlotKind::I64
                                                                          : SlotKind::Declared;
};

/// A list of records whose slots are `Element`'s.
template <auto Member, auto Reader, class Element>
struct ListSlot : Slot<Member, Reader> {
  using Inner = Element;
  static constexpr SlotKind KIND = SlotKind::List;
};

/// An optional record whose slots are `Inner`'s.
template <auto Member, auto Reader, class Shape>
struct OptionalRecordSlot : Slot<Member, Reader> {
  using Inner = Shape;
  static constexpr SlotKind KIND = SlotKind::OptionalRecord;
};

/// A record's slots, in the order of its declaration `SHAPE`.
template <const auto& SHAPE, class... Slots>
struct TextShape {
  using Record = typename std::tuple_element_t<0, std::tuple<Slots...>>::Record;
  template <std::size_t I>
  using At = std::tuple_element_t<I, std::tuple<Slots...>>;
  static constexpr const auto& DECLARED = SHAPE;
  static constexpr std::size_t SIZE = sizeof...(Slots);
  // The fields that must be given, one bit each.
  static constexpr std::uint64_t REQUIRED = [] {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < SHAPE.fields.size(); ++i) {
      if (SHAPE.fields[i].presence == read::Presence::Required) mask |= std::uint64_t{1} << i;
    }
    return mask;
  }();
  static constexpr bool all_required(std::uint64_t given) { return (given & REQUIRED) == REQUIRED; }
  static constexpr bool matches() {
    constexpr std::array<read::Status (*)(const json::JsonValue&, void*), SIZE> reads = {
        Slots::READ...};
    if (SHAPE.fields.size() != SIZE) return false;
    for (std::size_t i = 0; i < SIZE; ++i) {
      if (SHAPE.fields[i].read != reads[i]) return false;
    }
    return true;
  }
  static_assert(matches(), "the slots must be the record's declared fields, in order");
};

using CandleText =
    TextShape<CANDLE, Slot<&Candle::ts, read::read_i64>, Slot<&Candle::open, read::read_f64>,
              Slot<&Candle::high, read::read_f64>, Slot<&Candle::low, read::read_f64>,
              Slot<&Candle::close, read::read_f64>, Slot<&Candle::volume, read::read_f64>>;
using PriceLevelText = TextShape<PRICE_LEVEL, Slot<&PriceLevel::price, read::read_f64>,
                                 Slot<&PriceLevel::qty, read::read_f64>>;
using TradeText =
    TextShape<TRADE, Slot<&Trade::ts, read::read_i64>, Slot<&Trade::price, read::read_f64>,
              Slot<&Trade::qty, read::read_f64>, Slot<&Trade::buyer_maker, read::read_bool>>;
using FundingPointText = TextShape<FUNDING_POINT, Slot<&FundingPoint::ts, read::read_i64>,
                                   Slot<&FundingPoint::rate, read::read_f64>>;
using OiPointText =
    TextShape<OI_POINT, Slot<&OiPoint::ts, read::read_i64>, Slot<&OiPoint::oi, read::read_f64>>;
using LiquidationText =
    TextShape<LIQUIDATION, Slot<&Liquidation::ts, read::read_i64>,
              Slot<&Liquidation::side, read_side>, Slot<&Liquidation::price, read::read_f64>,
              Slot<&Liquidation::qty, read::read_f64>>;
using OrderbookText = TextShape<ORDERBOOK_L2, Slot<&OrderbookL2::ts, read::read_i64>,
                                ListSlot<&OrderbookL2::bids, read_price_levels, PriceLevelText>,
                                ListSlot<&OrderbookL2::asks, read_price_levels, PriceLevelText>>;
using FeedSnapshotText =
    TextShape<FEED_SNAPSHOT, Slot<&FeedSnapshot::symbol, read::read_string>,
              ListSlot<&FeedSnapshot::candles, read_candles, CandleText>,
              OptionalRecordSlot<&FeedSnapshot::orderbook, read_orderbook, OrderbookText>,
              ListSlot<&FeedSnapshot::trades, read_trades, TradeText>,
              ListSlot<&FeedSnapshot::funding, read_funding, FundingPointText>,
              ListSlot<&FeedSnapshot::open_interest, read_open_interest, OiPointText>,
              ListSlot<&FeedSnapshot::liquidations, read_liquidations, LiquidationText>>;

/// A field's key with its quotes and colon, `"name":`, as two little-endian words and the masks
/// of the bytes it fills, for a compare without a loop.
template <class Text, std::size_t I>
struct MemberKey {
  static constexpr std::string_view NAME = Text::DECLARED.fields[I].name;
  static constexpr std::size_t LENGTH = NAME.size() + 3;
  static constexpr bool FITS = std::endian::native == std::endian::little && LENGTH <= 16;
  static constexpr char at(std::size_t i) {
    return i == 0 ? '"' : i <= NAME.size() ? NAME[i - 1] : i == NAME.size() + 1 ? '"' : ':';
  }
  static constexpr std::array<std::uint64_t, 2> WORDS = [] {
    std::array<std::uint64_t, 2> words{};
    for (std::size_t i = 0; i < LENGTH && i < 16; ++i)
      words[i / 8] |= std::uint64_t{static_cast<unsigned char>(at(i))} << (8 * (i % 8));
    return words;
  }();
  static constexpr std::array<std::uint64_t, 2> MASKS = [] {
    std::array<std::uint64_t, 2> masks{};
    for (std::size_t i = 0; i < LENGTH && i < 16; ++i)
      masks[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    return masks;
  }();
};

}  // namespace helmsar::feeds_text
