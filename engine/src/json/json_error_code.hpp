// The failures of reading JSON text, their exact texts, and errors placed at a line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "helmsar/json_error.hpp"

namespace helmsar::json {

/// Every way JSON text can fail to read as a document.
enum class JsonErrorCode : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

/// The description a user sees for `code`.
[[nodiscard]] std::string_view json_error_text(JsonErrorCode code);

struct TextPosition {
  std::size_t line;    // 1-based
  std::size_t column;  // bytes of that line up to the consumed end
};

/// Where reading stopped when the consumed input is text[0, consumed_end): the line counts the
/// line feeds before that point, the column the bytes after the last of them.
[[nodiscard]] TextPosition locate_consumed_end(std::string_view text, std::size_t consumed_end);

/// The consumed end of a failure found at the byte `offset`: a misplaced byte counts itself.
[[nodiscard]] constexpr std::size_t consumed_end_at_byte(std::string_view text,
                                                         std::size_t offset) {
  return offset < text.size() ? offset + 1 : text.size();
}

/// An error with any description, placed after text[0, consumed_end).
[[nodiscard]] JsonError positioned_json_error(std::string_view text, std::string description,
                                              std::size_t consumed_end);
/// A failure found after text[0, consumed_end) was read (the end of text included).
[[nodiscard]] JsonError json_error_after(std::string_view text, JsonErrorCode code,
                                         std::size_t consumed_end);

}  // namespace helmsar::json
