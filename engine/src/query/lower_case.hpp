// Unicode lower-casing of question texts, so keyword matching sees the same letters in any case.
#pragma once

#include <string>
#include <string_view>

namespace helmsar {

/// The full lower-case mapping of every character of `text` (UTF-8), with the final-sigma rule:
/// U+0130 becomes "i" followed by U+0307, and a capital sigma that ends a word becomes U+03C2.
/// Characters without a mapping are copied. Never fails: should the Unicode library refuse the
/// text, only the ASCII capitals are lowered.
[[nodiscard]] std::string lower_case_utf8(std::string_view text);

/// Lowers A to Z and copies every other byte.
[[nodiscard]] std::string lower_case_ascii(std::string_view text);

}  // namespace helmsar
