// The characters of the Unicode White_Space property, matched as whole UTF-8 sequences.
#include "white_space.hpp"

#include <array>

namespace helmsar::binding {

namespace {

// Every White_Space character that takes more than one byte in UTF-8. Because each entry starts
// with a lead byte, a match at either end of valid UTF-8 is always a whole character.
inline constexpr std::array<std::string_view, 18> MULTI_BYTE_WHITE_SPACE = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
};
inline constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

[[nodiscard]] constexpr bool is_ascii_white_space(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Length of the White_Space character that starts the text, or 0.
[[nodiscard]] std::size_t leading_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.front())) return 1;
  if (text.starts_with(IDEOGRAPHIC_SPACE)) return IDEOGRAPHIC_SPACE.size();
  for (std::string_view space : MULTI_BYTE_WHITE_SPACE) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Length of the White_Space character that ends the text, or 0.
[[nodiscard]] std::size_t trailing_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  if (text.ends_with(IDEOGRAPHIC_SPACE)) return IDEOGRAPHIC_SPACE.size();
  for (std::string_view space : MULTI_BYTE_WHITE_SPACE) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) noexcept {
  while (std::size_t n = leading_length(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_length(text)) text.remove_suffix(n);
  return text;
}

}  // namespace helmsar::binding
