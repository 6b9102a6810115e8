// Compact JSON writing: every response text is written token by token through one JsonWriter,
// whether from records field by field or from a whole JsonValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "json/number_format.hpp"

namespace helmsar::json {

/// Appends `text` as a JSON string: the quotation mark, the backslash, \b \t \n \f \r escaped by
/// two characters, other bytes below 0x20 as \u00xx (lower-case hex), all other bytes as they are.
void write_json_string(std::string_view text, std::string& out);

// Never defined: a call from a consteval function stops the compilation (a key too long, or one
// that would need an escape).
void refuse_key_that_needs_escaping();

/// A member key known when the engine is compiled, checked then to hold no byte that would need
/// an escape, and kept as the text it is written as: `,"name":`.
class PlainKey {
 public:
  static constexpr std::size_t MAX_SIZE = 28;

  consteval PlainKey(const char* name) {  // NOLINT(google-explicit-constructor): for literals
    const std::string_view text(name);
    if (text.size() > MAX_SIZE) refuse_key_that_needs_escaping();
    text_[0] = ',';
    text_[1] = '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
        refuse_key_that_needs_escaping();
      text_[i + 2] = c;
    }
    text_[text.size() + 2] = '"';
    text_[text.size() + 3] = ':';
    size_ = static_cast<std::uint8_t>(text.size() + 4);
  }
  /// The key as written after a member (`,"name":`) or first in its object (`"name":`).
  std::string_view text(bool after_member) const {
    return after_member ? std::string_view(text_, size_) : std::string_view(text_ + 1, size_ - 1u);
  }

 private:
  char text_[MAX_SIZE + 4] = {};
  std::uint8_t size_ = 0;
};

/// Appends one JSON text to a string, compactly: the commas between members and elements come by
/// themselves, and members stand in the order their keys are given, which is declaration order
/// for a record and byte order for a response built as a JSON document.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  /// A member's key; its value is the next thing written.
  [[gnu::always_inline]] void key(const PlainKey& name) {
    out_ += name.text(after_value_);
    after_value_ = false;
  }

  void string(std::string_view text) {
    separate();
    write_json_string(text, out_);
  }
  void u64(std::uint64_t n) {
    separate();
    write_u64(n, out_);
  }
  void i64(std::int64_t n) {
    separate();
    write_i64(n, out_);
  }
  /// By write_f64: shortest digits, null when not finite.
  void f64(double x) {
    separate();
    write_f64(x, out_);
  }
  /// A number's text exactly as write_f64 laid it out, written again without formatting it anew.
  void number_text(std::string_view text) {
    separate();
    out_ += text;
  }
  void boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
  }
  /// A whole value: members in their stored (sorted) order. Nesting depth costs heap, not stack.
  void value(const JsonValue& value);

 private:
  // A comma before every member and element but the first of its container.
  void separate() {
    if (after_value_) out_ += ',';
    after_value_ = true;
  }
  void open(char bracket) {
    separate();
    out_ += bracket;
    after_value_ = false;
  }
  void close(char bracket) {
    out_ += bracket;
    after_value_ = true;
  }
  void scalar(const JsonValue& value);
  void escaped_key(std::string_view name) {
    separate();
    write_json_string(name, out_);
    out_ += ':';
    after_value_ = false;
  }

  std::string& out_;
  bool after_value_ = false;
};

/// Appends `value` compactly, as JsonWriter::value.
void write_json(const JsonValue& value, std::string& out);

}  // namespace helmsar::json
