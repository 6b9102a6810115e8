// Failure texts of the value layer. They are built only on failure, so clarity wins over speed.
#include "read/describe.hpp"

#include <cstdint>

#include "json/number_format.hpp"
#include "read/read_text.hpp"

namespace helmsar::read {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Collects nibbles least significant first into buf, then emits them in reverse: 0x9F fills "f9"
// and appends "9f". The do-while makes zero print as "0", and eight slots hold every 32-bit value
// without leading zeros.
void append_hex(std::uint32_t x, std::string& out) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = HEX[x & 0xF];
    x >>= 4;
  } while (x != 0);
  while (n > 0) out += buf[--n];
}

// Length of the well-formed UTF-8 sequence at `p` (with its code point), or 0 when the byte there
// starts none.
std::size_t decode_utf8(const unsigned char* p, std::size_t left, std::uint32_t& cp) {
  // ASCII is always one byte and always well-formed.
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  std::uint32_t min = 0;
  // The lead bytes C0 and C1 are excluded because they could only encode overlong ASCII, and F5
  // and above because they start values beyond U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is ill-formed, so its bytes are escaped one at a
  // time.
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    // A missing continuation byte rejects only the lead byte; the caller resumes at the next byte,
    // so an ASCII byte after it is still decoded.
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF (F4 90 80
  // 80), and UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

constexpr bool is_printable(std::uint32_t cp) {
  // The C0 controls, DEL and the C1 controls count as non-printable; every other code point is
  // shown as its own bytes.
  return !(cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F));
}

JsonError error(std::string description) {
  // Both numeric fields of the error are zero here.
  return JsonError{std::move(description), 0, 0};
}

}  // namespace

void describe_string(std::string_view text, std::string& out) {
  out += "string \"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(p, left, cp);
    // Escapes the single byte as two hex digits and moves on by one: 0xFF gives \x{ff}.
    if (len == 0) {
      out += "\\x{";
      out += HEX[p[0] >> 4];
      out += HEX[p[0] & 0xF];
      out += '}';
      ++p, --left;
      continue;
    }
    switch (cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (is_printable(cp)) {
          // Copies the original bytes, so a multi-byte character appears unchanged.
          out.append(reinterpret_cast<const char*>(p), len);
        } else {
          out += "\\u{";
          append_hex(cp, out);
          out += '}';
        }
        break;
    }
    p += len, left -= len;
  }
  out += '"';
}

void describe_value(const json::JsonValue& value, std::string& out) {
  switch (value.type()) {
    case json::JsonType::Null:
      out += "null";
      return;
    case json::JsonType::Bool:
      out += value.as_bool() ? "boolean `true`" : "boolean `false`";
      return;
    case json::JsonType::U64:
      out += "integer `";
      json::write_u64(value.as_u64(), out);
      out += '`';
      return;
    case json::JsonType::I64:
      out += "integer `";
      json::write_i64(value.as_i64(), out);
      out += '`';
      return;
    case json::JsonType::F64:
      out += "floating point `";
      json::write_f64(value.as_f64(), out);
      out += '`';
      return;
    case json::JsonType::String:
      describe_string(value.as_string(), out);
      return;
    case json::JsonType::Array:
      // Arrays and objects are named only by their kind; their contents are not shown.
      out += read_text(ReadText::FoundSequence);
      return;
    case json::JsonType::Object:
      out += read_text(ReadText::FoundMap);
      return;
  }
}

JsonError invalid_type(const json::JsonValue& found, std::string_view expected) {
  std::string text = "invalid type: ";
  describe_value(found, text);
  text += ", expected ";
  text += expected;
  return error(std::move(text));
}

JsonError invalid_type_described(std::string_view found, std::string_view expected) {
  std::string text = "invalid type: ";
  // The found text is inserted as given, with no quoting or escaping.
  text += found;
  text += ", expected ";
  text += expected;
  return error(std::move(text));
}

JsonError invalid_value(const json::JsonValue& found, std::string_view expected) {
  std::string text = "invalid value: ";
  describe_value(found, text);
  text += ", expected ";
  text += expected;
  return error(std::move(text));
}

JsonError invalid_value_described(std::string_view found, std::string_view expected) {
  std::string text = "invalid value: ";
  text += found;
  text += ", expected ";
  text += expected;
  return error(std::move(text));
}

JsonError invalid_length(std::size_t length, std::string_view expected) {
  std::string text = "invalid length ";
  json::write_u64(length, text);
  text += ", expected ";
  text += expected;
  return error(std::move(text));
}

JsonError missing_field(std::string_view name) {
  std::string text = "missing field `";
  text += name;
  text += '`';
  return error(std::move(text));
}

JsonError duplicate_field(std::string_view name) {
  std::string text = "duplicate field `";
  text += name;
  text += '`';
  return error(std::move(text));
}

JsonError unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string text = "unknown variant `";
  text += name;
  text += "`, expected ";
  // With one variant, neither branch below adds "one of ", so the list reads just "`a`"; with
  // three it reads "one of `a`, `b`, `c`".
  if (variants.empty()) {
    text += "no variant";
  } else if (variants.size() == 2) {
    text += '`';
    text += variants[0];
    text += "` or `";
    text += variants[1];
    text += '`';
  } else {
    if (variants.size() > 2) text += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) text += ", ";
      text += '`';
      text += variants[i];
      text += '`';
    }
  }
  return error(std::move(text));
}

}  // namespace helmsar::read
