// Unicode lower-casing of question texts, so keyword matching sees the same letters in any case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace helmsar {

/// The full lower-case mapping of every character of `text` (UTF-8), with the final-sigma rule:
/// U+0130 becomes "i" followed by U+0307, and a capital sigma that ends a word becomes U+03C2.
/// Characters without a mapping, and bytes that are not UTF-8, are copied. Texts of any length
/// are lowered alike. Running out of memory throws std::bad_alloc, as a string's growth would.
[[nodiscard]] std::string lower_case_utf8(std::string_view text);

namespace detail {
/// lower_case_utf8, handing the Unicode library at most `chunk` bytes at a time (at least four,
/// at most what it can measure); the result does not depend on `chunk`.
[[nodiscard]] std::string lower_case_utf8_in_chunks(std::string_view text, std::size_t chunk);
}  // namespace detail

}  // namespace helmsar
