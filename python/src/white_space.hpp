// Trimming of Unicode white space from UTF-8 text, for the constructor's blank-specification rule.
#pragma once

#include <string_view>

namespace helmsar::binding {

/// The text without the characters of the Unicode White_Space property at either end. The text
/// must be valid UTF-8 (as Python's encoder hands it out).
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace helmsar::binding
