// Reads a build command's feeds from its text in one pass. Records are filled through the value
// layer's field declarations (names, presence, scalar kinds); every other value is only checked.
#include "feeds/feeds_text_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "feeds/feeds_reader.hpp"
#include "feeds/market_records_reader.hpp"
#include "feeds/record_storage.hpp"
#include "feeds/series_records_reader.hpp"
#include "json/json_reader.hpp"
#include "json/scanner.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

namespace {

using json::JsonValue;
using json::ScanError;
using json::Scanner;
using read::field;
using read::Presence;
using read::RecordForms;

inline constexpr std::size_t NO_FIELD = static_cast<std::size_t>(-1);

// Field names are a few bytes long: a plain loop beats a call to memcmp for every member.
bool names_field(std::string_view name, std::string_view key) {
  if (name.size() != key.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != key[i]) return false;
  }
  return true;
}

// The document reader's checks for a value that is read for syntax only: numbers in range,
// surrogates paired, and the nesting limit counted from the value's place in the document.
// The stack never passes the limit, so it needs no heap.
class CheckedSkip {
 public:
  explicit CheckedSkip(std::size_t enclosing) : enclosing_(enclosing) {}

  std::expected<void, ScanError> open(Scanner& s, bool object) {
    if (enclosing_ + open_ >= json::MAX_NESTING)
      return std::unexpected(s.error_here(json::JsonErrorCode::RecursionLimitExceeded));
    kinds_[open_++] = object;
    return {};
  }
  void close() { --open_; }
  bool nested() const { return open_ != 0; }
  bool in_object() const { return kinds_[open_ - 1]; }
  std::expected<void, ScanError> key(Scanner& s) { return string(s); }
  std::expected<void, ScanError> string(Scanner& s) {
    auto decoded = s.scan_string_view();
    if (!decoded) return std::unexpected(decoded.error());
    return {};
  }
  std::expected<void, ScanError> number(Scanner& s) {
    JsonValue ignored;
    return s.scan_number(ignored);
  }
  std::expected<void, ScanError> literal(Scanner& s) {
    JsonValue ignored;
    return s.scan_literal(ignored);
  }

 private:
  std::size_t enclosing_;
  std::size_t open_ = 0;
  std::array<bool, json::MAX_NESTING> kinds_{};
};

// The list records are read without the per-field calls of the general road: each field is a
// slot naming its member and its reader, checked at compile time against the record's own
// declaration, so numbers go straight into the member and any other value takes the declared
// reader.
enum class SlotKind : std::uint8_t { F64, I64, Declared };

template <auto Reader, auto Known>
constexpr bool is_reader() {
  if constexpr (std::is_same_v<decltype(Reader), decltype(Known)>) {
    return Reader == Known;
  } else {
    return false;
  }
}

template <auto Member, auto Reader>
struct Slot {
  using Record = typename read::detail::MemberOf<decltype(Member)>::Record;
  static constexpr auto MEMBER = Member;
  static constexpr auto READ = &read::detail::read_member<Member, Reader>;
  static constexpr SlotKind KIND = is_reader<Reader, &read::read_f64>()   ? SlotKind::F64
                                   : is_reader<Reader, &read::read_i64>() ? SlotKind::I64
                                                                          : SlotKind::Declared;
};

template <const auto& SHAPE, class... Slots>
struct TypedShape {
  using Record = typename std::tuple_element_t<0, std::tuple<Slots...>>::Record;
  template <std::size_t I>
  using At = std::tuple_element_t<I, std::tuple<Slots...>>;
  static constexpr const auto& DECLARED = SHAPE;
  static constexpr std::size_t SIZE = sizeof...(Slots);
  // The fields that must be given, one bit each.
  static constexpr std::uint64_t REQUIRED = [] {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < SHAPE.fields.size(); ++i) {
      if (SHAPE.fields[i].presence == Presence::Required) mask |= std::uint64_t{1} << i;
    }
    return mask;
  }();
  static constexpr bool all_required(std::uint64_t given) { return (given & REQUIRED) == REQUIRED; }
  static constexpr bool matches() {
    std::size_t i = 0;
    return SHAPE.fields.size() == sizeof...(Slots) &&
           ((SHAPE.fields[i++].read == Slots::READ) && ...);
  }
  static_assert(matches(), "the slots must be the record's declared fields, in order");
};

using CandleText =
    TypedShape<CANDLE, Slot<&Candle::ts, read::read_i64>, Slot<&Candle::open, read::read_f64>,
               Slot<&Candle::high, read::read_f64>, Slot<&Candle::low, read::read_f64>,
               Slot<&Candle::close, read::read_f64>, Slot<&Candle::volume, read::read_f64>>;
using PriceLevelText = TypedShape<PRICE_LEVEL, Slot<&PriceLevel::price, read::read_f64>,
                                  Slot<&PriceLevel::qty, read::read_f64>>;
using TradeText =
    TypedShape<TRADE, Slot<&Trade::ts, read::read_i64>, Slot<&Trade::price, read::read_f64>,
               Slot<&Trade::qty, read::read_f64>, Slot<&Trade::buyer_maker, read::read_bool>>;
using FundingPointText = TypedShape<FUNDING_POINT, Slot<&FundingPoint::ts, read::read_i64>,
                                    Slot<&FundingPoint::rate, read::read_f64>>;
using OiPointText =
    TypedShape<OI_POINT, Slot<&OiPoint::ts, read::read_i64>, Slot<&OiPoint::oi, read::read_f64>>;
using LiquidationText =
    TypedShape<LIQUIDATION, Slot<&Liquidation::ts, read::read_i64>,
               Slot<&Liquidation::side, read_side>, Slot<&Liquidation::price, read::read_f64>,
               Slot<&Liquidation::qty, read::read_f64>>;

// A field's key with its quotes and colon, `"name":`, as two little-endian words and the masks
// of the bytes it fills, for a compare without a loop.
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

class TextReader;

/// Reads the value under the cursor into one list-holding field of `record`; `depth` counts the
/// containers around that value.
using TextField = bool (*)(TextReader& reader, void* record, std::size_t depth);

// Every read below gives false on anything the exact road might judge differently; nothing is
// reported, since the caller then reads the whole text again on that road. The structure read
// here nests six levels at most, so only skipped values can reach the nesting limit.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : scanner_(text) {}
  TextReader(std::string_view text, RecordStorage& storage) : scanner_(text), storage_(storage) {}

  void seek(std::size_t offset) { scanner_.seek(offset); }
  [[nodiscard]] std::size_t offset() const { return scanner_.offset(); }

  [[nodiscard]] bool command(FeedsMap& feeds);

  [[nodiscard]] bool record(const read::RecordView& shape, std::span<const TextField> text_fields,
                            void* record, std::size_t depth);

  template <class Text>
  [[nodiscard]] bool list(std::vector<typename Text::Record>& out, std::size_t depth);

  [[nodiscard]] bool orderbook(std::optional<OrderbookL2>& out, std::size_t depth);

 private:
  [[nodiscard]] bool feeds_object(FeedsMap& feeds);
  [[nodiscard]] bool object_form(const read::RecordView& shape,
                                 std::span<const TextField> text_fields, void* record,
                                 std::size_t depth);
  [[nodiscard]] bool array_form(const read::RecordView& shape,
                                std::span<const TextField> text_fields, void* record,
                                std::size_t depth);
  [[nodiscard]] bool read_field(const read::RecordView& shape,
                                std::span<const TextField> text_fields, std::size_t index,
                                void* record, std::size_t depth);
  [[nodiscard]] bool scalar(JsonValue& out);
  template <class Text>
  [[nodiscard]] bool typed_record(typename Text::Record& record, std::size_t depth);
  template <class Text, std::size_t... I>
  [[nodiscard]] bool typed_object(typename Text::Record& record, std::size_t depth,
                                  std::index_sequence<I...>);
  template <class Text, std::size_t... I>
  [[nodiscard]] bool typed_array(typename Text::Record& record, std::size_t depth,
                                 std::index_sequence<I...>);
  // Where a member read in declaration order leaves the object.
  enum class Ordered : std::uint8_t { Next, Closed, Stray, Failed };
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] Ordered ordered_member(typename Text::Record& record,
                                                           std::size_t depth, std::uint64_t& given);
  template <class Text, std::size_t I>
  [[nodiscard, gnu::noinline]] bool out_of_order_field(typename Text::Record& record,
                                                       std::size_t depth) {
    return typed_field<Text, I>(record, depth);
  }
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] bool typed_field(typename Text::Record& record,
                                                     std::size_t depth);
  [[nodiscard]] bool skip_checked(std::size_t depth) {
    CheckedSkip skip(depth);
    return scanner_.walk_value(skip).has_value();
  }
  // Takes the key under the cursor when it is exactly `name`. A field name has no byte that
  // needs escaping, so a match is the whole string and the key needs no scan.
  [[nodiscard, gnu::always_inline]] bool take_key(std::string_view name) {
    const char* key = scanner_.text().data() + scanner_.offset();
    const std::size_t length = name.size();
    if (scanner_.size() - scanner_.offset() < length + 2 || key[0] != '"' || key[length + 1] != '"')
      return false;
    for (std::size_t i = 0; i < length; ++i) {
      if (key[i + 1] != name[i]) return false;
    }
    scanner_.advance(length + 2);
    return true;
  }
  // Takes `"name":` written tight, as most texts write it, in two word compares; anything else
  // (space around the colon, a text ending within sixteen bytes) is left to take_key.
  template <class Key>
  [[nodiscard, gnu::always_inline]] bool take_member_key() {
    if constexpr (!Key::FITS) {
      return false;
    } else {
      const char* at = scanner_.text().data() + scanner_.offset();
      if (scanner_.size() - scanner_.offset() < 16) return false;
      std::uint64_t low;
      std::uint64_t high;
      std::memcpy(&low, at, 8);
      std::memcpy(&high, at + 8, 8);
      if ((((low ^ Key::WORDS[0]) & Key::MASKS[0]) | ((high ^ Key::WORDS[1]) & Key::MASKS[1])) != 0)
        return false;
      scanner_.advance(Key::LENGTH);
      return true;
    }
  }
  // The members left in an object, each key matched to a field (`guess` tried first), each field
  // claimed once and read with `read(index)`, unknown members checked and skipped.
  template <class ReadField>
  [[nodiscard]] bool members(std::span<const read::FieldEntry> fields, std::size_t guess,
                             std::size_t depth, std::uint64_t& given, ReadField& read);
  // After a value: a "," (consumed) or the closing byte (consumed, sets `closed`).
  [[nodiscard, gnu::always_inline]] bool next_or_close(char close, bool& closed);
  // A member's key and colon: the index of the field the key names (`guess` tried first),
  // NO_FIELD for any other key, or none when the text is not a key and a colon.
  [[nodiscard]] std::optional<std::size_t> member_field(std::span<const read::FieldEntry> fields,
                                                        std::size_t guess);

  Scanner scanner_;
  json::Arena arena_{256};   // only strings longer than 4 GiB need it
  json::JsonMember member_;  // the one member of an enumeration's object form
  RecordStorage& storage_ = RecordStorage::for_this_thread();
};

template <class R, auto Member, class Text>
bool list_field(TextReader& reader, void* record, std::size_t depth) {
  return reader.list<Text>(static_cast<R*>(record)->*Member, depth);
}

bool orderbook_field(TextReader& reader, void* record, std::size_t depth) {
  return reader.orderbook(static_cast<FeedSnapshot*>(record)->orderbook, depth);
}

// Parallel to the fields of ORDERBOOK_L2 and FEED_SNAPSHOT; nullptr marks a scalar field.
constexpr std::array<TextField, 3> ORDERBOOK_TEXT_FIELDS = {
    nullptr, &list_field<OrderbookL2, &OrderbookL2::bids, PriceLevelText>,
    &list_field<OrderbookL2, &OrderbookL2::asks, PriceLevelText>};

constexpr std::array<TextField, 7> SNAPSHOT_TEXT_FIELDS = {
    nullptr,
    &list_field<FeedSnapshot, &FeedSnapshot::candles, CandleText>,
    &orderbook_field,
    &list_field<FeedSnapshot, &FeedSnapshot::trades, TradeText>,
    &list_field<FeedSnapshot, &FeedSnapshot::funding, FundingPointText>,
    &list_field<FeedSnapshot, &FeedSnapshot::open_interest, OiPointText>,
    &list_field<FeedSnapshot, &FeedSnapshot::liquidations, LiquidationText>};

static_assert(ORDERBOOK_TEXT_FIELDS.size() == ORDERBOOK_L2.fields.size());
static_assert(SNAPSHOT_TEXT_FIELDS.size() == FEED_SNAPSHOT.fields.size());

inline bool TextReader::next_or_close(char close, bool& closed) {
  scanner_.skip_ws();
  const int c = scanner_.peek();
  if (c == ',') {
    scanner_.advance();
    scanner_.skip_ws();
    closed = false;
    return true;
  }
  if (c == close) {
    scanner_.advance();
    closed = true;
    return true;
  }
  return false;
}

bool TextReader::command(FeedsMap& feeds) {
  scanner_.skip_ws();
  if (scanner_.peek() != '{') return false;
  scanner_.advance();
  scanner_.skip_ws();
  bool seen_cmd = false;
  bool seen_feeds = false;
  for (bool closed = false; !closed;) {
    if (scanner_.peek() != '"') return false;
    auto key = scanner_.scan_string_view();
    if (!key) return false;
    const bool is_cmd = *key == "cmd";
    const bool is_feeds = *key == "feeds";
    scanner_.skip_ws();
    if (scanner_.peek() != ':') return false;
    scanner_.advance();
    scanner_.skip_ws();
    if (is_cmd) {
      if (seen_cmd || scanner_.peek() != '"') return false;
      seen_cmd = true;
      auto name = scanner_.scan_string_view();
      if (!name || (*name != "build_context" && *name != "facts")) return false;
    } else if (is_feeds) {
      if (seen_feeds || !feeds_object(feeds)) return false;
      seen_feeds = true;
    } else if (!skip_checked(1)) {
      return false;
    }
    if (!next_or_close('}', closed)) return false;
  }
  scanner_.skip_ws();
  if (!scanner_.at_end() || !seen_cmd || !seen_feeds) return false;
  // Snapshots were read in the order of the text; the map keeps byte order and each key once.
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(feeds.entries.begin(), feeds.entries.end(), by_key);
  auto same_key = [](const auto& a, const auto& b) { return a.first == b.first; };
  return std::adjacent_find(feeds.entries.begin(), feeds.entries.end(), same_key) ==
         feeds.entries.end();
}

bool TextReader::feeds_object(FeedsMap& feeds) {
  if (scanner_.peek() != '{') return false;
  scanner_.advance();
  scanner_.skip_ws();
  if (scanner_.peek() == '}') {
    scanner_.advance();
    return true;
  }
  for (bool closed = false; !closed;) {
    if (scanner_.peek() != '"') return false;
    auto key = scanner_.scan_string_view();
    if (!key) return false;
    auto& entry = feeds.entries.emplace_back(std::string(*key), FeedSnapshot{});
    scanner_.skip_ws();
    if (scanner_.peek() != ':') return false;
    scanner_.advance();
    if (!record(FEED_SNAPSHOT.view(), SNAPSHOT_TEXT_FIELDS, &entry.second, 2)) return false;
    if (!next_or_close('}', closed)) return false;
  }
  return true;
}

bool TextReader::record(const read::RecordView& shape, std::span<const TextField> text_fields,
                        void* record, std::size_t depth) {
  scanner_.skip_ws();
  const int c = scanner_.peek();
  if (c == '{' && shape.forms == RecordForms::ObjectOrArray)
    return object_form(shape, text_fields, record, depth);
  if (c == '[') return array_form(shape, text_fields, record, depth);
  return false;
}

// A repeated field keeps its later value on the exact road; leave that to it.
bool claim_field(std::uint64_t& given, std::size_t index) {
  const std::uint64_t bit = std::uint64_t{1} << index;
  if ((given & bit) != 0) return false;
  given |= bit;
  return true;
}

std::optional<std::size_t> TextReader::member_field(std::span<const read::FieldEntry> fields,
                                                    std::size_t guess) {
  if (scanner_.peek() != '"') return std::nullopt;
  std::size_t index = NO_FIELD;
  if (guess < fields.size() && take_key(fields[guess].name)) {
    index = guess;
  } else {
    auto key = scanner_.scan_string_view();
    if (!key) return std::nullopt;
    for (std::size_t i = 0; i < fields.size() && index == NO_FIELD; ++i) {
      if (names_field(fields[i].name, *key)) index = i;
    }
  }
  scanner_.skip_ws();
  if (scanner_.peek() != ':') return std::nullopt;
  scanner_.advance();
  return index;
}

// Fields left out must be ones that may be; the record starts value-initialised, which is none
// for an optional field and an empty list for a defaulted one.
bool all_required_given(std::span<const read::FieldEntry> fields, std::uint64_t given) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::Required && (given & (std::uint64_t{1} << i)) == 0)
      return false;
  }
  return true;
}

bool TextReader::object_form(const read::RecordView& shape, std::span<const TextField> text_fields,
                             void* record, std::size_t depth) {
  const std::span<const read::FieldEntry> fields = shape.fields;
  scanner_.advance();
  scanner_.skip_ws();
  std::uint64_t given = 0;
  std::size_t guess = 0;  // members mostly come in declaration order
  if (scanner_.peek() == '}') {
    scanner_.advance();
    return all_required_given(fields, given);
  }
  auto read = [&](std::size_t index) {
    return read_field(shape, text_fields, index, record, depth + 1);
  };
  return members(fields, guess, depth, given, read) && all_required_given(fields, given);
}

template <class ReadField>
bool TextReader::members(std::span<const read::FieldEntry> fields, std::size_t guess,
                         std::size_t depth, std::uint64_t& given, ReadField& read) {
  for (bool closed = false; !closed;) {
    const std::optional<std::size_t> member = member_field(fields, guess);
    if (!member) return false;
    const std::size_t index = *member;
    if (index == NO_FIELD) {
      if (!skip_checked(depth + 1)) return false;
    } else {
      if (!claim_field(given, index)) return false;
      if (!read(index)) return false;
      guess = index + 1;
    }
    if (!next_or_close('}', closed)) return false;
  }
  return true;
}

bool TextReader::array_form(const read::RecordView& shape, std::span<const TextField> text_fields,
                            void* record, std::size_t depth) {
  const std::span<const read::FieldEntry> fields = shape.fields;
  scanner_.advance();
  scanner_.skip_ws();
  std::size_t count = 0;
  if (scanner_.peek() == ']') {
    scanner_.advance();
  } else {
    for (bool closed = false; !closed;) {
      if (count == fields.size()) return false;  // more elements than fields
      if (!read_field(shape, text_fields, count, record, depth + 1)) return false;
      ++count;
      if (!next_or_close(']', closed)) return false;
    }
  }
  const std::uint64_t given = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  return all_required_given(fields, given);
}

bool TextReader::read_field(const read::RecordView& shape, std::span<const TextField> text_fields,
                            std::size_t index, void* record, std::size_t depth) {
  scanner_.skip_ws();
  if (!text_fields.empty() && text_fields[index] != nullptr)
    return text_fields[index](*this, record, depth);
  JsonValue value;
  if (!scalar(value)) return false;
  const read::FieldEntry& entry = shape.fields[index];
  if (entry.presence == Presence::Optional && value.is_null()) return true;
  return entry.read(value, record).has_value();
}

// A scalar field's value as the document reader would hold it. An object is taken only as one
// member whose value is null: the form of an enumeration that can succeed; any other object or
// array in a scalar field fails on the exact road as well.
bool TextReader::scalar(JsonValue& out) {
  const int c = scanner_.peek();
  if (c == '"') {
    auto text = scanner_.scan_string_view();
    if (!text) return false;
    out = JsonValue::string(*text, arena_);
    return true;
  }
  if (c == '-' || (c >= '0' && c <= '9')) return scanner_.scan_number(out).has_value();
  if (c == 'n' || c == 't' || c == 'f') return scanner_.scan_literal(out).has_value();
  if (c != '{') return false;
  scanner_.advance();
  scanner_.skip_ws();
  if (scanner_.peek() != '"') return false;
  auto name = scanner_.scan_string_view();
  if (!name) return false;
  scanner_.skip_ws();
  if (scanner_.peek() != ':') return false;
  scanner_.advance();
  scanner_.skip_ws();
  if (scanner_.peek() != 'n') return false;
  member_ = json::JsonMember{JsonValue::string(*name, arena_), JsonValue::null()};
  if (!scanner_.scan_literal(member_.value).has_value() || !member_.value.is_null()) return false;
  scanner_.skip_ws();
  if (scanner_.peek() != '}') return false;
  scanner_.advance();
  out = JsonValue::object(&member_, 1, arena_);
  return true;
}

template <class Text>
bool TextReader::list(std::vector<typename Text::Record>& out, std::size_t depth) {
  using T = typename Text::Record;
  if (scanner_.peek() != '[') return false;
  scanner_.advance();
  scanner_.skip_ws();
  out = storage_.take<T>();
  if (scanner_.peek() == ']') {
    scanner_.advance();
    return true;
  }
  for (bool closed = false; !closed;) {
    T& item = out.emplace_back();
    if (!typed_record<Text>(item, depth + 1)) return false;
    if (!next_or_close(']', closed)) return false;
  }
  return true;
}

template <class Text>
bool TextReader::typed_record(typename Text::Record& record, std::size_t depth) {
  scanner_.skip_ws();
  const int c = scanner_.peek();
  if (c == '[') return typed_array<Text>(record, depth, std::make_index_sequence<Text::SIZE>());
  if (c == '{' && Text::DECLARED.forms == RecordForms::ObjectOrArray)
    return typed_object<Text>(record, depth, std::make_index_sequence<Text::SIZE>());
  return false;
}

template <class Text, std::size_t... I>
bool TextReader::typed_object(typename Text::Record& record, std::size_t depth,
                              std::index_sequence<I...>) {
  const std::span<const read::FieldEntry> fields = Text::DECLARED.fields;
  scanner_.advance();
  scanner_.skip_ws();
  std::uint64_t given = 0;
  if (scanner_.peek() == '}') {
    scanner_.advance();
    return Text::all_required(given);
  }
  // Members mostly come in declaration order: those need no dispatch. The first member out of
  // order (or past the last field) hands over to the general loop below.
  Ordered state = Ordered::Next;
  static_cast<void>(
      ((state == Ordered::Next && (state = ordered_member<Text, I>(record, depth, given), true)) &&
       ...));
  if (state == Ordered::Failed) return false;
  if (state == Ordered::Closed) return Text::all_required(given);
  auto read = [&](std::size_t index) {
    bool read_ok = false;
    static_cast<void>(
        ((index == I && (read_ok = out_of_order_field<Text, I>(record, depth + 1), true)) || ...));
    return read_ok;
  };
  const auto guess = static_cast<std::size_t>(std::popcount(given));
  return members(fields, guess, depth, given, read) && Text::all_required(given);
}

template <class Text, std::size_t I>
inline TextReader::Ordered TextReader::ordered_member(typename Text::Record& record,
                                                      std::size_t depth, std::uint64_t& given) {
  using Key = MemberKey<Text, I>;
  if (!take_member_key<Key>()) {
    if (!take_key(Text::DECLARED.fields[I].name)) return Ordered::Stray;
    scanner_.skip_ws();
    if (scanner_.peek() != ':') return Ordered::Failed;
    scanner_.advance();
  }
  if (!typed_field<Text, I>(record, depth + 1)) return Ordered::Failed;
  given |= std::uint64_t{1} << I;
  bool closed = false;
  if (!next_or_close('}', closed)) return Ordered::Failed;
  return closed ? Ordered::Closed : Ordered::Next;
}

template <class Text, std::size_t... I>
bool TextReader::typed_array(typename Text::Record& record, std::size_t depth,
                             std::index_sequence<I...>) {
  scanner_.advance();
  scanner_.skip_ws();
  std::size_t count = 0;
  bool closed = false;
  if (scanner_.peek() == ']') {
    scanner_.advance();
    closed = true;
  } else {
    // Each element in its field's slot; an element left over after the last field fails.
    const bool ok = ((closed || (typed_field<Text, I>(record, depth + 1) &&
                                 (++count, next_or_close(']', closed)))) &&
                     ...);
    if (!ok || !closed) return false;
  }
  const std::uint64_t given = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  return Text::all_required(given);
}

// A number in an f64 or i64 slot is converted as the declared reader would convert it, without
// the value in between; every other value goes through that reader.
template <class Text, std::size_t I>
inline bool TextReader::typed_field(typename Text::Record& record, std::size_t depth) {
  using S = typename Text::template At<I>;
  static_cast<void>(depth);
  scanner_.skip_ws();
  JsonValue value;
  if constexpr (S::KIND != SlotKind::Declared) {
    const int c = scanner_.peek();
    if (c == '-' || (c >= '0' && c <= '9')) {
      if (!scanner_.scan_number(value).has_value()) return false;
      const json::JsonType type = value.type();
      if constexpr (S::KIND == SlotKind::F64) {
        if (type == json::JsonType::F64) {
          record.*S::MEMBER = value.as_f64();
        } else if (type == json::JsonType::U64) {
          record.*S::MEMBER = static_cast<double>(value.as_u64());
        } else {
          record.*S::MEMBER = static_cast<double>(value.as_i64());
        }
        return true;
      } else {
        if (type == json::JsonType::I64) {
          record.*S::MEMBER = value.as_i64();
          return true;
        }
        if (type != json::JsonType::U64 ||
            value.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return false;
        record.*S::MEMBER = static_cast<std::int64_t>(value.as_u64());
        return true;
      }
    }
  }
  if (!scalar(value)) return false;
  const read::FieldEntry& entry = Text::DECLARED.fields[I];
  if (entry.presence == Presence::Optional && value.is_null()) return true;
  return entry.read(value, &record).has_value();
}

bool TextReader::orderbook(std::optional<OrderbookL2>& out, std::size_t depth) {
  if (scanner_.peek() == 'n') {
    JsonValue value;
    return scanner_.scan_literal(value).has_value() && value.is_null();
  }
  OrderbookL2 book{};
  if (!record(ORDERBOOK_L2.view(), ORDERBOOK_TEXT_FIELDS, &book, depth)) return false;
  out = std::move(book);
  return true;
}

}  // namespace

std::optional<std::size_t> read_feed_snapshot(std::string_view text, std::size_t offset,
                                              std::size_t depth, FeedSnapshot& out,
                                              RecordStorage& storage) {
  TextReader reader(text, storage);
  reader.seek(offset);
  if (!reader.record(FEED_SNAPSHOT.view(), SNAPSHOT_TEXT_FIELDS, &out, depth)) return std::nullopt;
  return reader.offset();
}

std::optional<FeedsMap> parse_build_command_feeds(std::string_view text) {
  TextReader reader(text);
  FeedsMap feeds;
  if (!reader.command(feeds)) {
    RecordStorage::for_this_thread().keep(std::move(feeds));
    return std::nullopt;
  }
  return feeds;
}

}  // namespace helmsar
