// JSON text to a JsonDocument: the one-pass reader of command texts.
#pragma once

#include <expected>
#include <string_view>

#include "helmsar/json_error.hpp"
#include "json/arena.hpp"
#include "json/json_value.hpp"

namespace helmsar::json {

/// Opening the level past this one fails with "recursion limit exceeded".
inline constexpr std::size_t MAX_NESTING = 127;

/// A parsed document: the root value and the arena holding its arrays, members and decoded
/// strings. Strings without escapes view the parsed text, which must outlive the document.
class JsonDocument {
 public:
  JsonDocument(Arena arena, JsonValue root) : arena_(std::move(arena)), root_(root) {}
  JsonDocument(JsonDocument&&) noexcept = default;
  JsonDocument& operator=(JsonDocument&&) noexcept = default;

  const JsonValue& root() const { return root_; }

 private:
  Arena arena_;
  JsonValue root_;
};

/// Reads one JSON document (white space around it allowed). The first failure ends reading and
/// carries its line and column.
[[nodiscard]] std::expected<JsonDocument, JsonError> parse_json(std::string_view text);

}  // namespace helmsar::json
