// Full Unicode lower-casing through ICU's UTF-8 case mapper in the root locale.
#include "query/lower_case.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "helmsar_support/invariant.hpp"

namespace helmsar {
namespace {

[[noreturn]] void die(const char* message, UErrorCode status) {
  char line[160];
  std::snprintf(line, sizeof line, "%s: %s", message, u_errorName(status));
  helmsar_support::die_with_message(line);
}

// ICU's own allocation failing is the same event as ours; anything else it refuses would be an
// argument this file got wrong.
void check(UErrorCode status, const char* what) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  if (U_FAILURE(status)) die(what, status);
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using CaseMapPtr = std::unique_ptr<UCaseMap, CaseMapCloser>;

// ICU measures texts in int32_t. Lower-casing grows UTF-8 by at most half (two bytes of U+0130
// become three), so a piece of this size and the two context bytes below fit, and so does its
// result.
inline constexpr std::size_t MAX_CHUNK = std::size_t{1} << 30;

std::string lower_piece(const UCaseMap* map, std::string_view piece) {
  // Most questions keep their length; one that grows is mapped again into the size ICU asked for.
  std::string out(piece.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t needed =
        ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()), piece.data(),
                             static_cast<std::int32_t>(piece.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && needed > 0) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    check(status, "lower-casing a question");
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  die("lower-casing a question", U_BUFFER_OVERFLOW_ERROR);
}

// What the final-sigma rule sees of a character. The only rule of the root locale that looks at
// neighbours is the one for U+03A3: final when a cased letter precedes it and none follows, each
// looked for across case-ignorable characters (a character that is both counts as ignorable).
enum class CaseClass : std::uint8_t { Other, Cased, Ignorable, CapitalSigma };

CaseClass classify(UChar32 c) {
  if (c < 0) return CaseClass::Other;  // ill-formed bytes end the rule's search like a space
  if (c == 0x03A3) return CaseClass::CapitalSigma;
  if (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) return CaseClass::Ignorable;
  if (u_hasBinaryProperty(c, UCHAR_CASED)) return CaseClass::Cased;
  return CaseClass::Other;
}

bool counts_as_cased(CaseClass c) {
  return c == CaseClass::Cased || c == CaseClass::CapitalSigma;
}

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

struct Char {
  std::size_t begin;
  std::size_t end;
  CaseClass kind;
};

// The character starting at `at` (at < text.size()).
Char char_at(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + at);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(s, i, length, c);
  return {at, at + static_cast<std::size_t>(i), classify(c)};
}

// The character ending at `at`, looked for no further back than `floor` (floor < at).
Char char_before(std::string_view text, std::size_t floor, std::size_t at) {
  std::size_t begin = at - 1;
  while (begin > floor && at - begin < 4 && is_continuation(text[begin])) --begin;
  Char c = char_at(text, begin);
  // Stray continuation bytes decode one at a time; the last of them is the character here.
  if (c.end != at) return {at - 1, at, CaseClass::Other};
  return c;
}

// Whether the final-sigma rule never looks across a cut between these two characters: from
// either side its search stops at the nearer one, and neither is a sigma whose own neighbour
// lies beyond the cut.
bool cut_is_free(CaseClass before, CaseClass after) {
  auto stops = [](CaseClass c) { return c == CaseClass::Other || c == CaseClass::Cased; };
  return stops(before) && stops(after);
}

struct Cut {
  std::size_t at;
  bool free;
};

// How far back from the end of a chunk a free cut is looked for: text without one nearby is rare,
// and classifying half of every chunk would cost more than lowering it framed.
inline constexpr std::size_t MAX_CUT_SEARCH = 1024;

// Where the piece from `begin` ends (begin + chunk < text.size()): the last free cut near the end
// of the chunk, never in its front half, so pieces stay large and the search short, else the last
// character boundary within the chunk.
Cut choose_cut(std::string_view text, std::size_t begin, std::size_t chunk) {
  std::size_t boundary = begin + chunk;
  while (boundary > begin && is_continuation(text[boundary])) --boundary;
  if (boundary == begin) return {begin + chunk, false};  // only stray continuation bytes
  const std::size_t floor = begin + std::max(chunk / 2, chunk - MAX_CUT_SEARCH);
  std::size_t at = boundary;
  CaseClass after = char_at(text, at).kind;
  while (at > floor) {
    const Char before = char_before(text, begin, at);
    if (cut_is_free(before.kind, after)) return {at, true};
    at = before.begin;
    after = before.kind;
  }
  return {boundary, false};
}

// Lowers `text` a piece of at most `chunk` bytes at a time. A piece that ends or begins at a cut
// that is not free is lowered between two stand-ins for what lies beyond it, "a" for a cased
// letter and " " for anything else, each lowering to its one byte, so its sigmas are decided as
// in the whole text.
std::string lower_in_pieces(const UCaseMap* map, std::string_view text, std::size_t chunk) {
  std::string out;
  out.reserve(text.size());
  std::string framed;
  std::size_t begin = 0;
  bool begin_free = true;
  bool cased_before = false;  // the last character before `begin` that is not case-ignorable
  // The first character from `ahead_from` on that is not case-ignorable, kept so that a long run
  // of case-ignorable characters is walked once, not once per cut inside it.
  std::size_t ahead_from = 0;
  std::size_t ahead_at = 0;
  bool ahead_cased = false;
  bool ahead_known = false;

  while (begin < text.size()) {
    Cut cut{text.size(), true};
    if (text.size() - begin > chunk) cut = choose_cut(text, begin, chunk);
    const std::string_view piece = text.substr(begin, cut.at - begin);
    if (begin_free && cut.free) {
      out += lower_piece(map, piece);
    } else {
      if (!cut.free && !(ahead_known && ahead_from <= cut.at && cut.at <= ahead_at)) {
        std::size_t at = cut.at;
        CaseClass kind = CaseClass::Other;
        while (at < text.size()) {
          const Char c = char_at(text, at);
          kind = c.kind;
          if (kind != CaseClass::Ignorable) break;
          at = c.end;
        }
        ahead_from = cut.at;
        ahead_at = at;
        ahead_cased = at < text.size() && counts_as_cased(kind);
        ahead_known = true;
      }
      framed.clear();
      if (!begin_free) framed += cased_before ? 'a' : ' ';
      framed += piece;
      if (!cut.free) framed += ahead_cased ? 'a' : ' ';
      const std::string lowered = lower_piece(map, framed);
      const std::size_t head = begin_free ? 0 : 1;
      const std::size_t tail = cut.free ? 0 : 1;
      out.append(lowered, head, lowered.size() - head - tail);
    }
    // What the next piece's sigmas see behind them.
    for (std::size_t at = cut.at; at > begin;) {
      const Char c = char_before(text, begin, at);
      if (c.kind != CaseClass::Ignorable) {
        cased_before = counts_as_cased(c.kind);
        break;
      }
      at = c.begin;
    }
    begin = cut.at;
    begin_free = cut.free;
  }
  return out;
}

}  // namespace

namespace detail {

std::string lower_case_utf8_in_chunks(std::string_view text, std::size_t chunk) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root locale: no Turkish dotless i, no Lithuanian dot rules.
  CaseMapPtr map(ucasemap_open("", 0, &status));
  check(status, "opening the case mapper");
  // Any character fits in four bytes, so every piece holds at least one.
  chunk = std::clamp<std::size_t>(chunk, 4, MAX_CHUNK);
  if (text.size() <= chunk) return lower_piece(map.get(), text);
  return lower_in_pieces(map.get(), text, chunk);
}

}  // namespace detail

std::string lower_case_utf8(std::string_view text) {
  return detail::lower_case_utf8_in_chunks(text, MAX_CHUNK);
}

}  // namespace helmsar
