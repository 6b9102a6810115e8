// The value layer: found-part descriptions, failure templates, scalar kinds,
// combinators and declared records, all checked by their exact texts.
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <array>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "read/value_reader.hpp"

namespace helmsar::read {
namespace {

using json::Arena;
using json::JsonMember;
using json::JsonValue;
using namespace std::string_view_literals;

using Builder = test_support::ValueBuilder;

// Each helper wraps a number in one fixed form, u64, i64 or f64. The form decides the wording of a
// failure: "integer" for the first two, "floating point" for the last.
JsonValue u(std::uint64_t x) {
  return JsonValue::u64(x);
}
JsonValue i(std::int64_t x) {
  return JsonValue::i64(x);
}
JsonValue f(double x) {
  return JsonValue::f64(x);
}
// These two are built without an arena, unlike the Builder's strings, sequences and maps, so every
// test can share them at namespace scope.
const JsonValue NUL = JsonValue::null();
const JsonValue TRUE = JsonValue::boolean(true);

// The description of a failed read, or "ok".
template <class T>
std::string outcome(const Read<T>& r) {
  // A success yields "ok" whatever value was read. A failure must leave line and column at 0, and
  // only its description is returned, so each case compares as one string.
  if (r) return "ok";
  EXPECT_EQ(r.error().line, 0u);
  EXPECT_EQ(r.error().column, 0u);
  return r.error().description;
}

// The value is built by a Builder whose arena holds its strings, elements and members. That is why
// each test declares its Builder before its cases.
struct Case {
  JsonValue value;
  std::string_view text;  // the failure description, or "ok"
};

// Reader is a non-type template argument, so a composed reader such as read_list<read_f64> can be
// passed as it stands. Only the outcome text is judged here; the values that were read are checked
// separately through value().
template <auto Reader>
void check_cases(std::span<const Case> cases) {
  // The trace names the expected text, which tells apart cases that fail with different
  // descriptions.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(outcome(Reader(c.value)), c.text);
  }
}

// ---- Descriptions and templates ----

TEST(Describe, FoundParts) {
  Builder b;
  // Floating point values always show a fraction or an exponent. For example, 1e3 prints as
  // "1000.0", 1e16 switches to "1e+16", and 2^64 prints as the shortest text that gives back its
  // double. Strings are quoted, with escapes for quotes, backslashes, control characters and bytes
  // that are not well-formed UTF-8.
  const Case kCases[] = {
      {NUL, "null"},
      {TRUE, "boolean `true`"},
      {JsonValue::boolean(false), "boolean `false`"},
      {u(18446744073709551615ULL), "integer `18446744073709551615`"},
      {i(-5), "integer `-5`"},
      {f(1.0), "floating point `1.0`"},
      {f(1e3), "floating point `1000.0`"},
      {f(-0.0), "floating point `-0.0`"},
      {f(1e16), "floating point `1e+16`"},
      {f(18446744073709551616.0), "floating point `1.8446744073709552e+19`"},
      {b.arr({u(1)}), "sequence"},
      {b.obj({{"a", NUL}}), "map"},
      {b.str("1"), R"(string "1")"},
      {b.str(""), R"(string "")"},
      {b.str("a\"b\\c"), R"(string "a\"b\\c")"},
      {b.str("\t\r\n\0"sv), R"(string "\t\r\n\0")"},
      {b.str("\x01\x1b\x08\x0c\x7f"), R"(string "\u{1}\u{1b}\u{8}\u{c}\u{7f}")"},
      // U+0085 and U+009F are control characters; U+00A0 and U+00A9 are printable.
      {b.str("\xc2\x85\xc2\x9f\xc2\xa0\xc2\xa9"), "string \"\\u{85}\\u{9f}\xc2\xa0\xc2\xa9\""},
      {b.str("caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80 '/"),
       "string \"caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80 '/\""},
      // Bytes that are not well-formed UTF-8: stray, truncated, overlong, surrogate, too large.
      {b.str("\xff"), R"(string "\x{ff}")"},
      {b.str("a\xe2\x82"), R"(string "a\x{e2}\x{82}")"},
      {b.str("\xc0\xaf"), R"(string "\x{c0}\x{af}")"},
      {b.str("\xed\xa0\x80"), R"(string "\x{ed}\x{a0}\x{80}")"},
      {b.str("\xf4\x90\x80\x80"), R"(string "\x{f4}\x{90}\x{80}\x{80}")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text));
    // The description is appended to `out`, so it starts empty on each pass and ends up holding
    // exactly one description.
    std::string out;
    describe_value(c.value, out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(Describe, Templates) {
  Builder b;
  constexpr std::array<std::string_view, 2> TWO = {"long", "short"};
  constexpr std::array<std::string_view, 3> THREE = {"a", "b", "c"};
  // Each error is built directly by its constructor. Two names are joined by "or", while three or
  // more take "one of" with commas. A variant name is quoted as given, so its backtick, quote and
  // newline appear unchanged.
  const std::pair<JsonError, std::string_view> kCases[] = {
      {invalid_type(b.str("x"), "i64"), R"(invalid type: string "x", expected i64)"},
      {invalid_value(u(4294967296), "u32"), "invalid value: integer `4294967296`, expected u32"},
      {invalid_value_described("map", "map with a single key"),
       "invalid value: map, expected map with a single key"},
      {invalid_type_described("sequence", "unit"), "invalid type: sequence, expected unit"},
      {invalid_length(3, "struct Candle with 6 elements"),
       "invalid length 3, expected struct Candle with 6 elements"},
      {missing_field("ts"), "missing field `ts`"},
      {duplicate_field("facts"), "duplicate field `facts`"},
      {unknown_variant("Long", TWO), "unknown variant `Long`, expected `long` or `short`"},
      {unknown_variant(" x`\"\n", THREE),
       "unknown variant ` x`\"\n`, expected one of `a`, `b`, `c`"},
  };
  // No constructor sets a line, so position stays 0 on errors made by the value layer.
  for (const auto& [error, text] : kCases) {
    EXPECT_EQ(error.description, text);
    EXPECT_EQ(error.line, 0u);
  }
}

// ---- Scalar kinds ----

TEST(ScalarKinds, String) {
  Builder b;
  const Case kCases[] = {
      {b.str("x"), "ok"},
      {u(5), "invalid type: integer `5`, expected a string"},
      {NUL, "invalid type: null, expected a string"},
      {b.arr({}), "invalid type: sequence, expected a string"},
  };
  // Only strings pass; any other kind is reported as an invalid type against "a string".
  check_cases<read_string>(kCases);
  // The sv literal keeps the NUL byte, so with_nul has length 3. The read string must carry all
  // three bytes, not stop at the NUL.
  const std::string_view with_nul = "a\0b"sv;
  EXPECT_EQ(read_string(b.str(with_nul)).value(), with_nul);
}

TEST(ScalarKinds, I64) {
  Builder b;
  // A u64 up to 2^63 - 1 fits and 2^63 does not. Being the right kind, the failure reads "invalid
  // value". Any floating point, even integral 1.0 or -0.0, is an invalid type instead.
  const Case kCases[] = {
      {u(9223372036854775807ULL), "ok"},
      {i(std::numeric_limits<std::int64_t>::min()), "ok"},
      {u(9223372036854775808ULL), "invalid value: integer `9223372036854775808`, expected i64"},
      {f(1.0), "invalid type: floating point `1.0`, expected i64"},
      {f(1e3), "invalid type: floating point `1000.0`, expected i64"},
      {f(-0.0), "invalid type: floating point `-0.0`, expected i64"},
      {f(18446744073709551616.0),
       "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
      {b.str("1"), R"(invalid type: string "1", expected i64)"},
      {TRUE, "invalid type: boolean `true`, expected i64"},
      {NUL, "invalid type: null, expected i64"},
  };
  check_cases<read_i64>(kCases);
  // A u64 at the i64 maximum converts exactly.
  EXPECT_EQ(read_i64(u(9223372036854775807ULL)).value(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(read_i64(i(-3)).value(), -3);
}

TEST(ScalarKinds, U32) {
  // A negative i64 is the right kind but out of range, so it is an invalid value, while 5.0 is an
  // invalid type.
  const Case kCases[] = {
      {u(4294967295ULL), "ok"},
      {u(0), "ok"},
      {u(4294967296ULL), "invalid value: integer `4294967296`, expected u32"},
      {i(-1), "invalid value: integer `-1`, expected u32"},
      {f(5.0), "invalid type: floating point `5.0`, expected u32"},
      {NUL, "invalid type: null, expected u32"},
  };
  check_cases<read_u32>(kCases);
  EXPECT_EQ(read_u32(u(4294967295ULL)).value(), 4294967295u);
}

TEST(ScalarKinds, F64) {
  Builder b;
  // Only failures are listed, since every numeric form is accepted and widened, as the checks
  // below show.
  const Case kCases[] = {
      {NUL, "invalid type: null, expected f64"},
      {b.str("3"), R"(invalid type: string "3", expected f64)"},
      {b.obj({}), "invalid type: map, expected f64"},
  };
  check_cases<read_f64>(kCases);
  EXPECT_EQ(read_f64(u(3)).value(), 3.0);
  EXPECT_EQ(read_f64(i(-7)).value(), -7.0);
  EXPECT_EQ(read_f64(f(2.5)).value(), 2.5);
  // 2^53 + 1 has no double; it becomes the nearest one.
  EXPECT_EQ(read_f64(u(9007199254740993ULL)).value(), 9007199254740992.0);
}

TEST(ScalarKinds, Bool) {
  Builder b;
  // Integers 0 and 1 and the string "true" are not booleans; only a JSON boolean passes.
  const Case kCases[] = {
      {TRUE, "ok"},
      {u(1), "invalid type: integer `1`, expected a boolean"},
      {u(0), "invalid type: integer `0`, expected a boolean"},
      {b.str("true"), R"(invalid type: string "true", expected a boolean)"},
      {NUL, "invalid type: null, expected a boolean"},
  };
  check_cases<read_bool>(kCases);
  EXPECT_FALSE(read_bool(JsonValue::boolean(false)).value());
}

// ---- Combinators ----

TEST(Combinators, List) {
  Builder b;
  // Each element goes through read_f64, so an array mixing u64, i64 and f64 reads as doubles.
  const Case kCases[] = {
      {b.arr({}), "ok"},
      {b.arr({u(1), i(-2), f(0.5)}), "ok"},
      {NUL, "invalid type: null, expected a sequence"},
      {b.obj({}), "invalid type: map, expected a sequence"},
      // The first bad element is reported, not the later one.
      {b.arr({u(1), b.str("x"), NUL}), R"(invalid type: string "x", expected f64)"},
  };
  check_cases<read_list<read_f64>>(kCases);
  EXPECT_EQ(read_list<read_f64>(b.arr({u(1), i(-2), f(0.5)})).value(),
            (std::vector<double>{1.0, -2.0, 0.5}));
  // Combinators nest: an inner empty array yields an empty inner vector.
  EXPECT_EQ(read_list<read_list<read_string>>(b.arr({b.arr({b.str("a")}), b.arr({})})).value(),
            (std::vector<std::vector<std::string>>{{"a"}, {}}));
}

TEST(Combinators, Optional) {
  Builder b;
  // Null gives nullopt without calling the inner reader. Anything else is handed to read_u32, and
  // its failure text comes through unchanged.
  const Case kCases[] = {
      {NUL, "ok"},
      {u(5), "ok"},
      {b.str("5"), R"(invalid type: string "5", expected u32)"},
  };
  check_cases<read_optional<read_u32>>(kCases);
  EXPECT_EQ(read_optional<read_u32>(NUL).value(), std::nullopt);
  EXPECT_EQ(read_optional<read_u32>(u(5)).value(), 5u);
}

TEST(Combinators, MapKeepsKeyOrder) {
  Builder b;
  const Case kCases[] = {
      {b.obj({}), "ok"},
      {b.arr({}), "invalid type: sequence, expected a map"},
      {NUL, "invalid type: null, expected a map"},
      {b.obj({{"a", f(1.5)}, {"b", b.str("x")}}),
       "invalid type: floating point `1.5`, expected i64"},
  };
  check_cases<read_map<read_i64>>(kCases);
  // The keys are given in ascending byte order: "" < "B" < "a" < the two-byte é, whose first byte
  // is 0xc3. The map must hold all four with their values.
  const auto map =
      read_map<read_i64>(b.obj({{"", u(0)}, {"B", i(-1)}, {"a", u(2)}, {"\xc3\xa9", u(3)}}));
  const StringMap<std::int64_t> expected = {{"", 0}, {"B", -1}, {"a", 2}, {"\xc3\xa9", 3}};
  EXPECT_EQ(map.value(), expected);
}

// ---- Enumerations ----

enum class Side : std::uint8_t { Long, Short };
// The names are listed in the order of Side's enumerators; the checks below read "long" as Long
// and "short" as Short.
inline constexpr std::array<std::string_view, 2> SIDE_NAMES = {"long", "short"};
// A named wrapper around read_enum_variant. Its payload pointer may be null, as the last check of
// the Side test shows.
Read<Side> read_side_variant(std::string_view name, const JsonValue* payload) {
  return read_enum_variant<Side, SIDE_NAMES>(name, payload);
}
// read_enumeration takes a variant reader as a template argument. It accepts a bare string or a
// map with exactly one key, whose value is the payload.
constexpr auto read_side = read_enumeration<read_side_variant>;

enum class Kind : std::uint8_t { PriceMove, OiChange, FundingFlip };
inline constexpr std::array<std::string_view, 3> KIND_NAMES = {"price_move", "oi_change",
                                                               "funding_flip"};
// Unlike Side, the variant reader is passed directly, with no wrapper.
constexpr auto read_kind = read_enumeration<read_enum_variant<Kind, KIND_NAMES>>;

TEST(Enumerations, Side) {
  Builder b;
  const Case kCases[] = {
      {b.str("long"), "ok"},
      {b.obj({{"short", NUL}}), "ok"},
      {b.str("Long"), "unknown variant `Long`, expected `long` or `short`"},
      {b.str(" long"), "unknown variant ` long`, expected `long` or `short`"},
      // The name is judged before the payload.
      {b.obj({{"Long", u(5)}}), "unknown variant `Long`, expected `long` or `short`"},
      {b.obj({{"long", u(1)}}), "invalid type: integer `1`, expected unit"},
      {b.obj({{"long", b.arr({})}}), "invalid type: sequence, expected unit"},
      {b.obj({{"long", b.obj({})}}), "invalid type: map, expected unit"},
      {b.obj({}), "invalid value: map, expected map with a single key"},
      {b.obj({{"long", NUL}, {"short", NUL}}),
       "invalid value: map, expected map with a single key"},
      {u(0), "invalid type: integer `0`, expected string or map"},
      {TRUE, "invalid type: boolean `true`, expected string or map"},
      {NUL, "invalid type: null, expected string or map"},
      {b.arr({b.str("long")}), "invalid type: sequence, expected string or map"},
  };
  check_cases<read_side>(kCases);
  EXPECT_EQ(read_side(b.str("long")).value(), Side::Long);
  EXPECT_EQ(read_side(b.obj({{"short", NUL}})).value(), Side::Short);
  // A null payload pointer reads like the bare string form.
  EXPECT_EQ(read_side_variant("short", nullptr).value(), Side::Short);
}

TEST(Enumerations, ThreeOrMoreVariantsListed) {
  Builder b;
  const Case kCases[] = {
      {b.str("PriceMove"),
       "unknown variant `PriceMove`, expected one of `price_move`, `oi_change`, `funding_flip`"},
      {b.obj({{"oi_change", NUL}}), "ok"},
  };
  check_cases<read_kind>(kCases);
  EXPECT_EQ(read_kind(b.str("funding_flip")).value(), Kind::FundingFlip);
}

// ---- Records ----

// A record with every presence: two required fields, an optional one and a defaulted list.
struct Probe {
  std::int64_t ts;
  std::string name;
  std::optional<std::string> note;
  std::vector<double> levels;
  friend bool operator==(const Probe&, const Probe&) = default;
};

// The first text names the type in invalid-type errors, the second ends invalid-length errors.
// Fields are declared in the order that also fixes their positions in the array form.
inline constexpr auto PROBE =
    record("struct Probe", "struct Probe with 4 elements", RecordForms::ObjectOrArray,
           field<&Probe::ts, read_i64>("ts"),  //
           field<&Probe::name, read_string>("name"),
           field<&Probe::note, read_string>("note", Presence::Optional),
           field<&Probe::levels, read_list<read_f64>>("levels", Presence::Defaulted));
// Optional gives nullopt when absent or null. Defaulted gives an empty list when absent, but a
// null there still fails.
constexpr auto read_probe = record_reader<PROBE>;

// A pair given only as an array.
struct Level {
  double price;
  double qty;
  friend bool operator==(const Level&, const Level&) = default;
};

inline constexpr auto LEVEL =
    record("an array of length 2", "an array of length 2", RecordForms::ArrayOnly,
           field<&Level::price, read_f64>("price"), field<&Level::qty, read_f64>("qty"));
constexpr auto read_level = record_reader<LEVEL>;

TEST(Records, ObjectForm) {
  Builder b;
  // Members are built in ascending key order, so "TS" comes before "name".
  const Case kCases[] = {
      {b.obj({{"name", b.str("a")}, {"ts", u(1)}}), "ok"},
      {b.obj({{"levels", b.arr({u(1)})}, {"name", b.str("a")}, {"note", NUL}, {"ts", i(-1)}}),
       "ok"},
      // Members naming no field are passed over, whatever they hold.
      {b.obj({{"TS", f(1.5)}, {"name", b.str("a")}, {"x", b.obj({{"y", NUL}})}}),
       "missing field `ts`"},
      // Missing fields are reported in declaration order, not key order.
      {b.obj({}), "missing field `ts`"},
      {b.obj({{"ts", u(1)}}), "missing field `name`"},
      // Of two failing members the one whose key sorts first is reported...
      {b.obj({{"name", u(5)}, {"ts", b.str("x")}}), "invalid type: integer `5`, expected a string"},
      {b.obj({{"nam", u(5)}, {"ts", b.str("x")}}), R"(invalid type: string "x", expected i64)"},
      // ...and a failing member wins over a missing field.
      {b.obj({{"name", u(5)}}), "invalid type: integer `5`, expected a string"},
      {b.obj({{"name", b.str("a")}, {"note", u(1)}, {"ts", u(1)}}),
       "invalid type: integer `1`, expected a string"},
      {b.obj({{"levels", NUL}, {"name", b.str("a")}, {"ts", u(1)}}),
       "invalid type: null, expected a sequence"},
      {b.obj({{"levels", b.arr({TRUE})}, {"name", b.str("a")}, {"ts", u(1)}}),
       "invalid type: boolean `true`, expected f64"},
      {u(5), "invalid type: integer `5`, expected struct Probe"},
      {NUL, "invalid type: null, expected struct Probe"},
      {b.str("x"), R"(invalid type: string "x", expected struct Probe)"},
  };
  // For example, in the seventh case "nam" naming no field is skipped, leaving "ts" as the only
  // failing member.
  check_cases<read_probe>(kCases);
}

TEST(Records, ArrayForm) {
  Builder b;
  // The shortest accepted array holds the two required fields. Past them, each optional or
  // defaulted field may be left off from the end.
  const Case kCases[] = {
      {b.arr({}), "invalid length 0, expected struct Probe with 4 elements"},
      {b.arr({u(1)}), "invalid length 1, expected struct Probe with 4 elements"},
      {b.arr({u(1), b.str("a")}), "ok"},
      {b.arr({u(1), b.str("a"), NUL}), "ok"},
      {b.arr({u(1), b.str("a"), b.str("n"), b.arr({})}), "ok"},
      // A field is read when reached, so a bad field wins over the length.
      {b.arr({f(1.5)}), "invalid type: floating point `1.5`, expected i64"},
      {b.arr({u(1), b.str("a"), NUL, NUL}), "invalid type: null, expected a sequence"},
      // Too long: all fields are read first.
      {b.arr({u(1), b.str("a"), NUL, b.arr({}), u(9)}),
       "invalid length 5, expected fewer elements in array"},
      {b.arr({u(1), b.str("a"), NUL, NUL, u(9)}), "invalid type: null, expected a sequence"},
  };
  // For example, [1.5] fails on ts before its length of 1 is weighed. A five-element array is
  // judged too long only after all four fields have read.
  check_cases<read_probe>(kCases);
}

TEST(Records, BothFormsGiveEqualRecords) {
  Builder b;
  // The object form ignores "zzz" and its value.
  const Probe full{-4, "BTC", "n", {1.5, 2.0}};
  EXPECT_EQ(read_probe(b.obj({{"levels", b.arr({f(1.5), u(2)})},
                              {"name", b.str("BTC")},
                              {"note", b.str("n")},
                              {"ts", i(-4)},
                              {"zzz", u(0)}}))
                .value(),
            full);
  EXPECT_EQ(read_probe(b.arr({i(-4), b.str("BTC"), b.str("n"), b.arr({f(1.5), u(2)})})).value(),
            full);

  // Absent and null notes both give nullopt, and absent levels give an empty list, so all four
  // texts equal this bare record.
  const Probe bare{7, "", std::nullopt, {}};
  EXPECT_EQ(read_probe(b.obj({{"name", b.str("")}, {"note", NUL}, {"ts", u(7)}})).value(), bare);
  EXPECT_EQ(read_probe(b.obj({{"name", b.str("")}, {"ts", u(7)}})).value(), bare);
  EXPECT_EQ(read_probe(b.arr({u(7), b.str("")})).value(), bare);
  EXPECT_EQ(read_probe(b.arr({u(7), b.str(""), NUL})).value(), bare);
}

TEST(Records, ArrayOnlyRecord) {
  Builder b;
  // Exactly two elements are needed: one fewer fails against the record's own text, one more
  // against "fewer elements in array".
  const Case kCases[] = {
      {b.arr({f(100.5), u(2)}), "ok"},
      {b.arr({}), "invalid length 0, expected an array of length 2"},
      {b.arr({f(100.5)}), "invalid length 1, expected an array of length 2"},
      {b.arr({f(100.5), u(2), u(3)}), "invalid length 3, expected fewer elements in array"},
      {b.arr({b.str("x"), u(2)}), R"(invalid type: string "x", expected f64)"},
      {b.obj({{"price", f(100.5)}, {"qty", u(2)}}),
       "invalid type: map, expected an array of length 2"},
      {NUL, "invalid type: null, expected an array of length 2"},
  };
  check_cases<read_level>(kCases);
  // The u64 quantity widens to 2.0 through read_f64.
  EXPECT_EQ(read_level(b.arr({f(100.5), u(2)})).value(), (Level{100.5, 2.0}));
}

// Records nest through the combinators: a list of optional records inside a record.
struct Book {
  std::int64_t ts;
  std::vector<Level> bids;
  std::optional<Probe> probe;
  friend bool operator==(const Book&, const Book&) = default;
};

inline constexpr auto BOOK =
    record("struct Book", "struct Book with 3 elements", RecordForms::ObjectOrArray,
           field<&Book::ts, read_i64>("ts"), field<&Book::bids, read_list<read_level>>("bids"),
           field<&Book::probe, read_optional<read_probe>>("probe", Presence::Optional));
// A Book reads from either form, and a list of them stops at the first element that fails.
constexpr auto read_books = read_list<record_reader<BOOK>>;

TEST(Records, NestedRecordsAndFirstFailingElement) {
  Builder b;
  const Case kCases[] = {
      {b.arr({b.obj({{"bids", b.arr({b.arr({u(1), u(2)})})}, {"ts", u(1)}}),
              b.arr({u(2), b.arr({})})}),
       "ok"},
      // The second element fails, the third fails another way: only the second is reported.
      {b.arr({b.arr({u(1), b.arr({})}), b.arr({u(2), b.arr({b.arr({u(1)})})}), u(5)}),
       "invalid length 1, expected an array of length 2"},
      {b.arr({b.arr({u(1), b.arr({}), b.obj({})})}), "missing field `ts`"},
      {b.arr({NUL}), "invalid type: null, expected struct Book"},
  };
  check_cases<read_books>(kCases);
  const auto books = read_books(b.arr({b.obj({{"bids", b.arr({b.arr({f(0.5), u(3)})})},
                                              {"probe", b.arr({u(9), b.str("p")})},
                                              {"ts", u(1)}})}));
  // The probe was given in array form with two elements, so its note is nullopt and its levels are
  // empty.
  const std::vector<Book> expected = {{1, {{0.5, 3.0}}, Probe{9, "p", std::nullopt, {}}}};
  EXPECT_EQ(books.value(), expected);
}

}  // namespace
}  // namespace helmsar::read
