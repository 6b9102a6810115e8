// JsonValue: the generic parsed form of a JSON text, immutable once built.
//
// Values are 16 bytes and never own memory: strings point into the parsed text (or into the
// document's arena when they had escapes), arrays and objects point at contiguous arena storage.
// Object members are sorted by key bytes (unsigned) and hold each key once.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "json/arena.hpp"

namespace helmsar::json {

enum class JsonType : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

struct JsonMember;

class JsonValue {
 public:
  constexpr JsonValue() : type_(JsonType::Null), bool_(false), size_(0), u64_(0) {}

  static constexpr JsonValue null() { return JsonValue(); }
  static constexpr JsonValue boolean(bool b) {
    JsonValue v;
    v.type_ = JsonType::Bool;
    v.bool_ = b;
    return v;
  }
  static constexpr JsonValue u64(std::uint64_t x) {
    JsonValue v;
    v.type_ = JsonType::U64;
    v.u64_ = x;
    return v;
  }
  static constexpr JsonValue i64(std::int64_t x) {
    JsonValue v;
    v.type_ = JsonType::I64;
    v.i64_ = x;
    return v;
  }
  static constexpr JsonValue f64(double x) {
    JsonValue v;
    v.type_ = JsonType::F64;
    v.f64_ = x;
    return v;
  }
  /// The bytes must outlive the value; `arena` holds the out-of-line size of very long texts.
  static JsonValue string(std::string_view text, Arena& arena) {
    JsonValue v;
    v.type_ = JsonType::String;
    v.set_span(text.data(), text.size(), arena);
    return v;
  }
  /// Short texts (below 4 GiB) need no arena.
  static JsonValue short_string(std::string_view text) {
    JsonValue v;
    v.type_ = JsonType::String;
    v.size_ = static_cast<std::uint32_t>(text.size());
    v.ptr_ = text.data();
    return v;
  }
  static JsonValue array(const JsonValue* elements, std::size_t count, Arena& arena) {
    JsonValue v;
    v.type_ = JsonType::Array;
    v.set_span(elements, count, arena);
    return v;
  }
  /// `members` must already be sorted by key and free of repeated keys (see finish_object).
  static JsonValue object(const JsonMember* members, std::size_t count, Arena& arena) {
    JsonValue v;
    v.type_ = JsonType::Object;
    v.set_span(members, count, arena);
    return v;
  }

  JsonType type() const { return type_; }
  bool is_null() const { return type_ == JsonType::Null; }
  bool is_bool() const { return type_ == JsonType::Bool; }
  bool is_string() const { return type_ == JsonType::String; }
  bool is_array() const { return type_ == JsonType::Array; }
  bool is_object() const { return type_ == JsonType::Object; }
  bool is_number() const {
    return type_ == JsonType::U64 || type_ == JsonType::I64 || type_ == JsonType::F64;
  }

  bool as_bool() const { return bool_; }
  std::uint64_t as_u64() const { return u64_; }
  std::int64_t as_i64() const { return i64_; }
  double as_f64() const { return f64_; }
  std::string_view as_string() const { return {static_cast<const char*>(data()), size()}; }
  std::span<const JsonValue> as_array() const {
    return {static_cast<const JsonValue*>(data()), size()};
  }
  inline std::span<const JsonMember> as_object() const;

  /// The member with exactly this key, or nullptr (objects only).
  const JsonValue* find(std::string_view key) const;

 private:
  struct LongSpan {
    const void* data;
    std::size_t size;
  };
  static constexpr std::uint32_t LONG = std::numeric_limits<std::uint32_t>::max();

  void set_span(const void* data, std::size_t size, Arena& arena) {
    if (size < LONG) {
      size_ = static_cast<std::uint32_t>(size);
      ptr_ = data;
    } else {
      auto* span = static_cast<LongSpan*>(arena.allocate(sizeof(LongSpan), alignof(LongSpan)));
      *span = LongSpan{data, size};
      size_ = LONG;
      ptr_ = span;
    }
  }
  std::size_t size() const {
    return size_ != LONG ? size_ : static_cast<const LongSpan*>(ptr_)->size;
  }
  const void* data() const {
    return size_ != LONG ? ptr_ : static_cast<const LongSpan*>(ptr_)->data;
  }

  JsonType type_;
  bool bool_;
  std::uint32_t size_;
  union {
    std::uint64_t u64_;
    std::int64_t i64_;
    double f64_;
    const void* ptr_;
  };
};

static_assert(sizeof(JsonValue) == 16);

struct JsonMember {
  JsonValue key;  // always a string
  JsonValue value;
};

inline std::span<const JsonMember> JsonValue::as_object() const {
  return {static_cast<const JsonMember*>(data()), size()};
}

/// Sorts members in place by key bytes (unsigned, a prefix first) and drops every member whose key
/// appears again later, so each key keeps its last value. Returns the new count. Sorting is done
/// once, when the object closes.
std::size_t finish_object(JsonMember* members, std::size_t count);

}  // namespace helmsar::json
