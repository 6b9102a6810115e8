// Finding the first byte of a class in a text sixteen bytes at a time with SSE2, else (and for a
// short tail) eight at a time in a word: the JSON reader and writer look for the bytes a string
// cannot hold as they are, the binding for the first byte that is not ASCII.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace helmsar::bytes {

inline constexpr std::uint64_t ONES = 0x0101010101010101ULL;
inline constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;

/// '"', '\\' and the control bytes below 0x20: what a JSON string must escape. Bytes of 0x80 and
/// above never count, so UTF-8 runs stay on the fast path.
struct StringSpecial {
  static constexpr bool byte(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
  // Borrows only run upward, so the lowest flagged byte of each test is exact, and so is the
  // lowest of their union; bytes above it may be flagged falsely.
  static constexpr std::uint64_t word(std::uint64_t w) {
    const std::uint64_t quote = w ^ (ONES * '"');
    const std::uint64_t backslash = w ^ (ONES * '\\');
    return (((quote - ONES) & ~quote) | ((backslash - ONES) & ~backslash) |
            ((w - ONES * 0x20) & ~w)) &
           HIGHS;
  }
#if defined(__SSE2__)
  static unsigned vector(__m128i v) {
    // A byte is a control byte when its unsigned minimum with 0x1F leaves it unchanged.
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
  }
#endif
};

/// Any byte with its top bit set.
struct NonAscii {
  static constexpr bool byte(unsigned char c) { return c >= 0x80; }
  static constexpr std::uint64_t word(std::uint64_t w) { return w & HIGHS; }
#if defined(__SSE2__)
  static unsigned vector(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
#endif
};

/// The first byte of [p, end) in `Class`, or end.
template <class Class>
[[nodiscard]] inline const char* find_first(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned mask = Class::vector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t hits = Class::word(w);
      if (hits != 0) return p + (std::countr_zero(hits) >> 3);
      p += 8;
    }
  }
  for (; p != end; ++p) {
    if (Class::byte(static_cast<unsigned char>(*p))) return p;
  }
  return end;
}

/// The first '"', '\\' or control byte of [p, end), or end.
[[nodiscard]] inline const char* find_string_special(const char* p, const char* end) {
  return find_first<StringSpecial>(p, end);
}

[[nodiscard]] inline bool is_ascii(std::string_view text) {
  const char* end = text.data() + text.size();
  return find_first<NonAscii>(text.data(), end) == end;
}

}  // namespace helmsar::bytes
