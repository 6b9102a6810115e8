// Full Unicode lower-casing through ICU's UTF-8 case mapper in the root locale.
#include "query/lower_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace helmsar {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMapPtr = std::unique_ptr<UCaseMap, CaseMapCloser>;

// ICU measures texts in int32_t. Longer questions are mapped chunk by chunk, each chunk ending
// just after an ASCII space: a space is neither cased nor case-ignorable, so the final-sigma
// context never reaches across it and the chunks lower exactly as the whole would. Lower-casing
// grows UTF-8 by at most half (two bytes of U+0130 become three), so a chunk's result fits too.
inline constexpr std::size_t MAX_CHUNK = std::size_t{1} << 30;

std::optional<std::string> lower_chunk(const UCaseMap* map, std::string_view chunk) {
  std::string out(chunk.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t needed =
        ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()), chunk.data(),
                             static_cast<std::int32_t>(chunk.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && needed > 0) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status) || needed < 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> lower_with_icu(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root locale: no Turkish dotless i, no Lithuanian dot rules.
  CaseMapPtr map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status) || map == nullptr) return std::nullopt;

  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > MAX_CHUNK) {
      const std::size_t space = text.substr(0, MAX_CHUNK).rfind(' ');
      if (space == std::string_view::npos) return std::nullopt;
      cut = space + 1;
    }
    std::optional<std::string> lowered = lower_chunk(map.get(), text.substr(0, cut));
    if (!lowered) return std::nullopt;
    out += *lowered;
    text.remove_prefix(cut);
  }
  return out;
}

}  // namespace

std::string lower_case_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lower_case_utf8(std::string_view text) {
  if (text.empty()) return {};
  // ICU failing (no memory, a missing case-mapping resource, a chunk it cannot take) must not
  // cost the caller an answer: the keywords are ASCII, so ASCII lowering still finds every
  // keyword written in plain Latin letters.
  if (std::optional<std::string> lowered = lower_with_icu(text)) return std::move(*lowered);
  return lower_case_ascii(text);
}

}  // namespace helmsar
