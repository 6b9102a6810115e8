// Helpers shared by the reader tests: building JSON values by hand, and reading texts to the exact
// failure description.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "json/arena.hpp"
#include "json/json_reader.hpp"
#include "json/json_value.hpp"

namespace helmsar::test_support {

/// Builds values for the tests. Members must be given in ascending byte order of their keys, as
/// the document reader stores them.
class ValueBuilder {
 public:
  json::JsonValue str(std::string_view s) {
    return json::JsonValue::string(arena_.copy(s), arena_);
  }
  json::JsonValue arr(std::initializer_list<json::JsonValue> xs) {
    json::JsonValue* p = arena_.allocate_array<json::JsonValue>(xs.size());
    std::uninitialized_copy(xs.begin(), xs.end(), p);
    return json::JsonValue::array(p, xs.size(), arena_);
  }
  json::JsonValue obj(std::initializer_list<std::pair<std::string_view, json::JsonValue>> ms) {
    json::JsonMember* p = arena_.allocate_array<json::JsonMember>(ms.size());
    std::size_t i = 0;
    std::string_view previous;
    for (const auto& [k, v] : ms) {
      if (i > 0 && !(previous < k)) ADD_FAILURE() << "test object keys out of order: " << k;
      previous = k;
      std::construct_at(p + i++, json::JsonMember{str(k), v});
    }
    return json::JsonValue::object(p, ms.size(), arena_);
  }

 private:
  json::Arena arena_;
};

/// "key=value " per member of an object of unsigned integers, in the document's order.
inline std::string members_text(const json::JsonValue& object) {
  std::string out;
  for (const json::JsonMember& m : object.as_object()) {
    out += m.key.as_string();
    out += '=';
    out += std::to_string(m.value.as_u64());
    out += ' ';
  }
  return out;
}

/// The description of a failed read of `text`, or "ok".
template <auto Reader>
std::string read_outcome(std::string_view text) {
  auto doc = json::parse_json(text);
  if (!doc) return "test text does not parse";
  auto result = Reader(doc->root());
  if (result) return "ok";
  EXPECT_EQ(result.error().line, 0u);
  return result.error().description;
}

struct ReadCase {
  std::string_view json;
  std::string_view text;  // the failure description, or "ok"
};

template <auto Reader>
void check_reads(std::span<const ReadCase> cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    EXPECT_EQ(read_outcome<Reader>(c.json), c.text);
  }
}

}  // namespace helmsar::test_support
