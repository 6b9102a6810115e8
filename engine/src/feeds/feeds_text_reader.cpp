// Reads a build command's feeds from its text in one pass. Records are filled through their slot
// tables (feeds_text_slots.hpp); every value no slot takes is only checked.
#include "feeds/feeds_text_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feeds/feeds_text_slots.hpp"
#include "feeds/record_storage.hpp"
#include "json/scanner.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

namespace {

using feeds_text::FeedSnapshotText;
using feeds_text::MemberKey;
using feeds_text::SlotKind;
using json::JsonValue;
using json::ScanError;
using json::Scanner;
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

// A repeated field keeps its later value on the exact road; leave that to it.
bool claim_field(std::uint64_t& given, std::size_t index) {
  const std::uint64_t bit = std::uint64_t{1} << index;
  if ((given & bit) != 0) return false;
  given |= bit;
  return true;
}

// Every read below gives false on anything the exact road might judge differently; nothing is
// reported, since the caller then reads the whole text again on that road. The structure read
// here nests six levels at most, so only skipped values can reach the nesting limit.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : scanner_(text) {}
  TextReader(std::string_view text, RecordStorage& storage, ListGuesses& guesses)
      : scanner_(text), storage_(storage), guesses_(guesses) {}

  void seek(std::size_t offset) { scanner_.seek(offset); }
  [[nodiscard]] std::size_t offset() const { return scanner_.offset(); }

  [[nodiscard]] bool command(FeedsMap& feeds);
  /// One snapshot value under the cursor, inside `depth` containers of the command.
  [[nodiscard]] bool snapshot(FeedSnapshot& out, std::size_t depth) {
    return record<FeedSnapshotText>(out, depth);
  }

 private:
  // Where a member read in declaration order leaves the object.
  enum class Ordered : std::uint8_t { Next, Closed, Stray, Failed };

  [[nodiscard]] bool feeds_object(FeedsMap& feeds);
  template <class Text>
  [[nodiscard]] bool list(std::vector<typename Text::Record>& out, std::size_t depth);
  template <class Text>
  [[nodiscard]] bool record(typename Text::Record& record, std::size_t depth);
  template <class Text>
  [[nodiscard]] bool object_form(typename Text::Record& record, std::size_t depth);
  // The members from field I on while they come in declaration order.
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] Ordered ordered_members(typename Text::Record& record,
                                                            std::size_t depth,
                                                            std::uint64_t& given);
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] Ordered ordered_member(typename Text::Record& record,
                                                           std::size_t depth, std::uint64_t& given);
  template <class Text>
  [[nodiscard]] bool array_form(typename Text::Record& record, std::size_t depth);
  // The elements from field I on, each in its field's slot; `count` tallies those read.
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] bool array_elements(typename Text::Record& record,
                                                        std::size_t depth, std::size_t& count);
  template <class Text, std::size_t I>
  [[nodiscard, gnu::always_inline]] bool field(typename Text::Record& record, std::size_t depth);
  template <class Text, std::size_t I>
  [[nodiscard, gnu::noinline]] bool out_of_order_field(typename Text::Record& record,
                                                       std::size_t depth) {
    return field<Text, I>(record, depth);
  }
  // The members left in an object, each key matched to a field (`guess` tried first), each field
  // claimed once and read with `read(index)`, unknown members checked and skipped.
  template <class ReadField>
  [[nodiscard]] bool members(std::span<const read::FieldEntry> fields, std::size_t guess,
                             std::size_t depth, std::uint64_t& given, ReadField& read);
  // A member's key and colon: the index of the field the key names (`guess` tried first),
  // NO_FIELD for any other key, or none when the text is not a key and a colon.
  [[nodiscard]] std::optional<std::size_t> member_field(std::span<const read::FieldEntry> fields,
                                                        std::size_t guess);
  [[nodiscard]] bool scalar(JsonValue& out);
  // Reserves a fresh list whose first element began at `begin`. A guess is only a start: a list
  // whose reservation fails grows as it is read.
  template <class T>
  [[gnu::noinline, gnu::cold]] void reserve_guess(std::vector<T>& list,
                                                  std::size_t begin) noexcept {
    const std::size_t at = scanner_.offset();
    const std::size_t count = guesses_.guess<T>(scanner_.text(), at, at - begin);
    if (count <= list.capacity()) return;
    try {
      list.reserve(count);
    } catch (const std::bad_alloc&) {
    }
  }

  // The scanner's step after a value, `more` telling whether another follows; false on any
  // misplaced byte.
  [[nodiscard, gnu::always_inline]] static bool next(std::expected<bool, ScanError> step,
                                                     bool& more) {
    if (!step) return false;
    more = *step;
    return true;
  }
  // Whatever value stands here is checked as the document reader would check it, and skipped.
  [[nodiscard]] bool skip_checked(std::size_t depth) {
    return scanner_.skip_value_checked(depth).has_value();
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

  // The field readers of a record by index, for members out of declaration order.
  template <class Text, std::size_t... I>
  static constexpr auto out_of_order_fields(std::index_sequence<I...>) {
    using Read = bool (TextReader::*)(typename Text::Record&, std::size_t);
    return std::array<Read, sizeof...(I)>{&TextReader::out_of_order_field<Text, I>...};
  }

  Scanner scanner_;
  json::Arena arena_{256};   // only strings longer than 4 GiB need it
  json::JsonMember member_;  // the one member of an enumeration's object form
  RecordStorage& storage_ = RecordStorage::for_this_thread();
  ListGuesses own_guesses_;
  ListGuesses& guesses_ = own_guesses_;
};

bool TextReader::command(FeedsMap& feeds) {
  scanner_.skip_ws();
  if (scanner_.peek() != '{') return false;
  bool seen_cmd = false;
  bool seen_feeds = false;
  bool more = false;
  if (!next(scanner_.open_object(), more)) return false;
  while (more) {
    if (scanner_.peek() != '"') return false;
    auto key = scanner_.scan_string_view();
    if (!key) return false;
    const bool is_cmd = *key == "cmd";
    const bool is_feeds = *key == "feeds";
    if (!scanner_.member_colon()) return false;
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
    if (!next(scanner_.after_member(), more)) return false;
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
  bool more = false;
  if (!next(scanner_.open_object(), more)) return false;
  while (more) {
    if (scanner_.peek() != '"') return false;
    auto key = scanner_.scan_string_view();
    if (!key) return false;
    auto& entry = feeds.entries.emplace_back(std::string(*key), FeedSnapshot{});
    if (!scanner_.member_colon()) return false;
    guesses_.start_snapshot();
    if (!record<FeedSnapshotText>(entry.second, 2)) return false;
    if (!next(scanner_.after_member(), more)) return false;
  }
  return true;
}

template <class Text>
bool TextReader::list(std::vector<typename Text::Record>& out, std::size_t depth) {
  using T = typename Text::Record;
  if (scanner_.peek() != '[') return false;
  bool more = false;
  if (!next(scanner_.open_list(), more)) return false;
  // An empty list needs no block: a kept one would only be freed with it.
  if (more) out = storage_.take<T>();
  // A fresh list is sized once its first element tells how many more the text could hold.
  const bool fresh = out.capacity() == 0;
  const std::size_t begin = scanner_.offset();
  while (more) {
    T& item = out.emplace_back();
    if (!record<Text>(item, depth + 1)) return false;
    if (!next(scanner_.after_element(), more)) return false;
    if (fresh && out.size() == 1 && more) [[unlikely]]
      reserve_guess(out, begin);
  }
  guesses_.saw<T>(out.size());
  return true;
}

template <class Text>
bool TextReader::record(typename Text::Record& record, std::size_t depth) {
  scanner_.skip_ws();
  const int c = scanner_.peek();
  if (c == '[') return array_form<Text>(record, depth);
  if (c == '{' && Text::DECLARED.forms == RecordForms::ObjectOrArray)
    return object_form<Text>(record, depth);
  return false;
}

template <class Text>
bool TextReader::object_form(typename Text::Record& record, std::size_t depth) {
  std::uint64_t given = 0;
  bool more = false;
  if (!next(scanner_.open_object(), more)) return false;
  if (!more) return Text::all_required(given);
  // Members mostly come in declaration order: those need no dispatch. The first member out of
  // order (or past the last field) hands over to the general loop below.
  const Ordered state = ordered_members<Text, 0>(record, depth, given);
  if (state == Ordered::Failed) return false;
  if (state == Ordered::Closed) return Text::all_required(given);
  static constexpr auto FIELDS = out_of_order_fields<Text>(std::make_index_sequence<Text::SIZE>());
  auto read = [&](std::size_t index) { return (this->*FIELDS[index])(record, depth + 1); };
  const auto guess = static_cast<std::size_t>(std::popcount(given));
  return members(Text::DECLARED.fields, guess, depth, given, read) && Text::all_required(given);
}

template <class Text, std::size_t I>
inline TextReader::Ordered TextReader::ordered_members(typename Text::Record& record,
                                                       std::size_t depth, std::uint64_t& given) {
  if constexpr (I == Text::SIZE) {
    return Ordered::Next;
  } else {
    const Ordered state = ordered_member<Text, I>(record, depth, given);
    if (state != Ordered::Next) return state;
    return ordered_members<Text, I + 1>(record, depth, given);
  }
}

template <class Text, std::size_t I>
inline TextReader::Ordered TextReader::ordered_member(typename Text::Record& record,
                                                      std::size_t depth, std::uint64_t& given) {
  using Key = MemberKey<Text, I>;
  if (!take_member_key<Key>()) {
    if (!take_key(Text::DECLARED.fields[I].name)) return Ordered::Stray;
    if (!scanner_.member_colon()) return Ordered::Failed;
  }
  if (!field<Text, I>(record, depth + 1)) return Ordered::Failed;
  given |= std::uint64_t{1} << I;
  bool more = false;
  if (!next(scanner_.after_member(), more)) return Ordered::Failed;
  return more ? Ordered::Next : Ordered::Closed;
}

template <class ReadField>
bool TextReader::members(std::span<const read::FieldEntry> fields, std::size_t guess,
                         std::size_t depth, std::uint64_t& given, ReadField& read) {
  for (bool more = true; more;) {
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
    if (!next(scanner_.after_member(), more)) return false;
  }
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
  if (!scanner_.member_colon()) return std::nullopt;
  return index;
}

template <class Text>
bool TextReader::array_form(typename Text::Record& record, std::size_t depth) {
  std::size_t count = 0;
  bool more = false;
  if (!next(scanner_.open_list(), more)) return false;
  if (more && !array_elements<Text, 0>(record, depth, count)) return false;
  const std::uint64_t given = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  return Text::all_required(given);
}

template <class Text, std::size_t I>
inline bool TextReader::array_elements(typename Text::Record& record, std::size_t depth,
                                       std::size_t& count) {
  if constexpr (I == Text::SIZE) {
    return false;  // an element left over after the last field
  } else {
    if (!field<Text, I>(record, depth + 1)) return false;
    ++count;
    bool more = false;
    if (!next(scanner_.after_element(), more)) return false;
    return !more || array_elements<Text, I + 1>(record, depth, count);
  }
}

// A number in an f64 or i64 slot is converted as the declared reader would convert it, without
// the value in between; lists and optional records are read by their own slots; every other
// value goes through the declared reader.
template <class Text, std::size_t I>
inline bool TextReader::field(typename Text::Record& record, std::size_t depth) {
  using S = typename Text::template At<I>;
  scanner_.skip_ws();
  if constexpr (S::KIND == SlotKind::List) {
    return list<typename S::Inner>(record.*S::MEMBER, depth);
  } else if constexpr (S::KIND == SlotKind::OptionalRecord) {
    if (scanner_.peek() == 'n') {
      JsonValue value;
      return scanner_.scan_literal(value).has_value() && value.is_null();
    }
    typename S::Inner::Record inner{};
    if (!this->record<typename S::Inner>(inner, depth)) return false;
    record.*S::MEMBER = std::move(inner);
    return true;
  } else {
    JsonValue value;
    if constexpr (S::KIND == SlotKind::F64 || S::KIND == SlotKind::I64) {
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
    if (Text::DECLARED.fields[I].presence == Presence::Optional && value.is_null()) return true;
    return S::READ(value, &record).has_value();
  }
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
  if (c != '{' || !scanner_.open_variant()) return false;
  auto name = scanner_.scan_string_view();
  if (!name || !scanner_.member_colon()) return false;
  scanner_.skip_ws();
  if (scanner_.peek() != 'n') return false;
  member_ = json::JsonMember{JsonValue::string(*name, arena_), JsonValue::null()};
  if (!scanner_.scan_literal(member_.value).has_value() || !member_.value.is_null()) return false;
  if (!scanner_.close_variant()) return false;
  out = JsonValue::object(&member_, 1, arena_);
  return true;
}

}  // namespace

std::optional<std::size_t> read_feed_snapshot(std::string_view text, std::size_t offset,
                                              std::size_t depth, FeedSnapshot& out,
                                              RecordStorage& storage, ListGuesses& guesses) {
  TextReader reader(text, storage, guesses);
  reader.seek(offset);
  guesses.start_snapshot();
  if (!reader.snapshot(out, depth)) return std::nullopt;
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
