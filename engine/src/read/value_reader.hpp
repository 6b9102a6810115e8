// The value layer: scalar kinds, combinators and declared records, so that each
// record reader is a short table of its fields and their kinds.
//
// A reader is any function `Read<T> (const json::JsonValue&)`. Readers never own the value; what
// they return owns its strings and lists.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "helmsar/json_error.hpp"
#include "json/json_value.hpp"
#include "read/describe.hpp"
#include "read/read_text.hpp"

namespace helmsar::read {

template <class T>
using Read = std::expected<T, JsonError>;
using Status = std::expected<void, JsonError>;

/// A hostile array length may reserve at most this much before its elements are read.
inline constexpr std::size_t LIST_RESERVE_BYTES = std::size_t{1} << 20;

// ---- Scalar kinds ----

[[nodiscard]] Read<std::string> read_string(const json::JsonValue& value);
[[nodiscard]] Read<std::int64_t> read_i64(const json::JsonValue& value);
[[nodiscard]] Read<std::uint32_t> read_u32(const json::JsonValue& value);
[[nodiscard]] Read<double> read_f64(const json::JsonValue& value);
[[nodiscard]] Read<bool> read_bool(const json::JsonValue& value);

/// The type a reader gives on success.
template <auto Reader>
using ReadType =
    typename std::invoke_result_t<decltype(Reader), const json::JsonValue&>::value_type;

// ---- Combinators ----

/// An array, each element read by `Reader` in order; the first failure ends the read. The list
/// of an array that is not empty comes from `Take()` when it is given: empty, and perhaps with
/// the capacity of an earlier list.
template <auto Reader, auto Take = nullptr>
[[nodiscard]] Read<std::vector<ReadType<Reader>>> read_list(const json::JsonValue& value) {
  using T = ReadType<Reader>;
  if (!value.is_array()) return std::unexpected(invalid_type(value, read_text(ReadText::Sequence)));
  const std::span<const json::JsonValue> elements = value.as_array();
  std::vector<T> list;
  if constexpr (!std::is_null_pointer_v<decltype(Take)>) {
    if (!elements.empty()) list = Take();
  }
  list.reserve(std::min(elements.size(), LIST_RESERVE_BYTES / sizeof(T)));
  for (const json::JsonValue& element : elements) {
    Read<T> item = Reader(element);
    if (!item) return std::unexpected(std::move(item.error()));
    list.push_back(std::move(*item));
  }
  return list;
}

/// null gives none; anything else is read by `Reader`, whose failures stand unchanged.
template <auto Reader>
[[nodiscard]] Read<std::optional<ReadType<Reader>>> read_optional(const json::JsonValue& value) {
  using T = ReadType<Reader>;
  if (value.is_null()) return std::optional<T>();
  Read<T> inner = Reader(value);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return std::optional<T>(std::move(*inner));
}

/// A map from string, as (key, value) entries in ascending byte order of the keys.
template <class T>
using StringMap = std::vector<std::pair<std::string, T>>;

/// An object, each member value read by `Reader` in key order; the first failure ends the read.
template <auto Reader>
[[nodiscard]] Read<StringMap<ReadType<Reader>>> read_map(const json::JsonValue& value) {
  using T = ReadType<Reader>;
  if (!value.is_object()) return std::unexpected(invalid_type(value, read_text(ReadText::Map)));
  const std::span<const json::JsonMember> members = value.as_object();
  StringMap<T> map;
  map.reserve(std::min(members.size(), LIST_RESERVE_BYTES / sizeof(std::pair<std::string, T>)));
  for (const json::JsonMember& member : members) {
    Read<T> item = Reader(member.value);
    if (!item) return std::unexpected(std::move(item.error()));
    map.emplace_back(std::string(member.key.as_string()), std::move(*item));
  }
  return map;
}

// ---- Enumerations ----

/// An enumeration value taken apart: its name, and its payload when given in the object form
/// (nullptr for the string form).
struct Variant {
  std::string_view name;
  const json::JsonValue* payload;
};

/// First step of reading an enumeration: a string, or an object with exactly one member.
[[nodiscard]] Read<Variant> split_variant(const json::JsonValue& value);

/// Second step: the index of `name` among `names` (else unknown variant), then the payload must be
/// absent or null (else invalid type, expected "unit").
[[nodiscard]] Read<std::size_t> match_variant(std::string_view name, const json::JsonValue* payload,
                                              std::span<const std::string_view> names);

/// The second step for an enum whose values are 0..N-1 in the order of `NAMES`.
template <class E, const auto& NAMES>
[[nodiscard]] Read<E> read_enum_variant(std::string_view name, const json::JsonValue* payload) {
  Read<std::size_t> index = match_variant(name, payload, NAMES);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

/// A whole enumeration: split_variant, then `VariantReader(name, payload)`.
template <auto VariantReader>
[[nodiscard]] auto read_enumeration(const json::JsonValue& value)
    -> std::invoke_result_t<decltype(VariantReader), std::string_view, const json::JsonValue*> {
  Read<Variant> variant = split_variant(value);
  if (!variant) return std::unexpected(std::move(variant.error()));
  return VariantReader(variant->name, variant->payload);
}

// ---- Records ----

/// How a field may be left out: Required fields must be given; Optional ones give none when
/// absent or null; Defaulted ones (lists) keep their empty default when absent.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

/// Which JSON forms a record accepts.
enum class RecordForms : std::uint8_t { ObjectOrArray, ArrayOnly };

/// One field, type-erased so the visiting algorithm is compiled once for all records.
struct FieldEntry {
  std::string_view name;
  Presence presence;
  Status (*read)(const json::JsonValue& value, void* record);
};

/// The record and the type of a data member pointer: `MemberOf<decltype(&Candle::ts)>`.
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

/// A field's read as its declaration holds it: `Reader` applied to the value, the result moved
/// into `Member` of the record at `record`. Readers of text compare their own slots against it.
template <auto Member, auto Reader>
Status read_member(const json::JsonValue& value, void* record) {
  using R = typename MemberOf<decltype(Member)>::Record;
  auto item = Reader(value);
  if (!item) return std::unexpected(std::move(item.error()));
  static_cast<R*>(record)->*Member = std::move(*item);
  return {};
}

/// A field of record R, made by `field`.
template <class R>
struct Field {
  FieldEntry entry;
};

/// Declares a field: `field<&Candle::ts, read_i64>("ts")`. For an Optional field the member is a
/// std::optional and `Reader` may give either the inner type or the optional.
template <auto Member, auto Reader>
[[nodiscard]] constexpr Field<typename MemberOf<decltype(Member)>::Record> field(
    std::string_view name, Presence presence = Presence::Required) {
  return {FieldEntry{name, presence, &read_member<Member, Reader>}};
}

/// The texts and fields of a record, fields in declaration order (which is the array form's).
struct RecordView {
  std::string_view expected;     // "struct Candle"
  std::string_view length_text;  // "struct Candle with 6 elements"
  RecordForms forms;
  std::span<const FieldEntry> fields;
};

template <class R, std::size_t N>
struct RecordShape {
  static_assert(N <= 64, "field presence is tracked in one 64-bit mask");
  std::string_view expected;
  std::string_view length_text;
  RecordForms forms;
  std::array<FieldEntry, N> fields;

  constexpr RecordView view() const { return {expected, length_text, forms, fields}; }
};

/// Declares a record: its expected text, its length text, its forms and its fields.
template <class R, std::same_as<Field<R>>... More>
[[nodiscard]] constexpr RecordShape<R, 1 + sizeof...(More)> record(std::string_view expected,
                                                                   std::string_view length_text,
                                                                   RecordForms forms,
                                                                   Field<R> first, More... more) {
  return {expected, length_text, forms, {first.entry, more.entry...}};
}

/// The same with the record's texts from the reading layer's table.
template <class R, std::same_as<Field<R>>... More>
[[nodiscard]] constexpr RecordShape<R, 1 + sizeof...(More)> record(ReadText expected,
                                                                   ReadText length_text,
                                                                   RecordForms forms,
                                                                   Field<R> first, More... more) {
  return record<R>(read_text(expected), read_text(length_text), forms, first, more...);
}

/// Fills `record` (value-initialised by the caller) from `value`.
[[nodiscard]] Status read_record_into(const json::JsonValue& value, const RecordView& shape,
                                      void* record);

/// Reads a record: an object by field names (members in key order, others passed over), an array
/// by position (when allowed); anything else is an invalid type naming the expected text.
template <class R, std::size_t N>
[[nodiscard]] Read<R> read_record(const json::JsonValue& value, const RecordShape<R, N>& shape) {
  R record{};
  Status status = read_record_into(value, shape.view(), &record);
  if (!status) return std::unexpected(std::move(status.error()));
  return record;
}

/// A reader for a declared record, usable where a reader is expected:
/// `read_list<record_reader<CANDLE>>`.
template <const auto& SHAPE>
[[nodiscard]] auto record_reader(const json::JsonValue& value) {
  return read_record(value, SHAPE);
}

}  // namespace helmsar::read
