// Texts of the JSON text failures and the line/column rule of their positions.
#include "json/json_error_code.hpp"

#include <algorithm>

#include "helmsar_support/invariant.hpp"

namespace helmsar::json {

std::string_view json_error_text(JsonErrorCode code) {
  switch (code) {
    case JsonErrorCode::EofWhileParsingList:
      return "EOF while parsing a list";
    case JsonErrorCode::EofWhileParsingObject:
      return "EOF while parsing an object";
    case JsonErrorCode::EofWhileParsingString:
      return "EOF while parsing a string";
    case JsonErrorCode::EofWhileParsingValue:
      return "EOF while parsing a value";
    case JsonErrorCode::ExpectedColon:
      return "expected `:`";
    case JsonErrorCode::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case JsonErrorCode::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case JsonErrorCode::ExpectedIdent:
      return "expected ident";
    case JsonErrorCode::ExpectedValue:
      return "expected value";
    case JsonErrorCode::InvalidEscape:
      return "invalid escape";
    case JsonErrorCode::InvalidNumber:
      return "invalid number";
    case JsonErrorCode::NumberOutOfRange:
      return "number out of range";
    case JsonErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonErrorCode::KeyMustBeAString:
      return "key must be a string";
    case JsonErrorCode::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case JsonErrorCode::TrailingComma:
      return "trailing comma";
    case JsonErrorCode::TrailingCharacters:
      return "trailing characters";
    case JsonErrorCode::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case JsonErrorCode::RecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  // Reached only for a value outside the enumerators, since each listed case returns.
  helmsar_support::die_with_message("JsonErrorCode out of range");
}

TextPosition locate_consumed_end(std::string_view text, std::size_t consumed_end) {
  // A consumed end past the text is clamped to its size, so a failure at the end of input is
  // placed after the last byte.
  std::string_view consumed = text.substr(0, std::min(consumed_end, text.size()));
  // Lines are counted by line feeds only; a carriage return counts as one more column byte.
  auto line_feeds = static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
  std::size_t last = consumed.rfind('\n');
  // With no line feed the position is on the first line, which starts at byte 0.
  std::size_t line_start = last == std::string_view::npos ? 0 : last + 1;
  // For example, text "{\n  x" with consumed_end 5 has its one line feed at index 1, so the line
  // is 1 + 1 = 2 and the column is 5 - 2 = 3.
  return {line_feeds + 1, consumed.size() - line_start};
}

JsonError positioned_json_error(std::string_view text, std::string description,
                                std::size_t consumed_end) {
  // The position describes where reading stopped, not where the bad token began.
  TextPosition at = locate_consumed_end(text, consumed_end);
  return JsonError{std::move(description), at.line, at.column};
}

// Callers that found a misplaced byte at an offset pass consumed_end_at_byte of it, so the column
// includes that byte itself.
JsonError json_error_after(std::string_view text, JsonErrorCode code, std::size_t consumed_end) {
  return positioned_json_error(text, std::string(json_error_text(code)), consumed_end);
}

}  // namespace helmsar::json
