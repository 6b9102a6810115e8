// The compact JSON writer and its string escaping.
#include "json/json_writer.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "helmsar/byte_scan.hpp"

namespace helmsar::json {

namespace {

void write_escape(unsigned char c, std::string& out) {
  static constexpr char HEX[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      const char u[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
      out.append(u, sizeof u);
      return;
    }
  }
}

// One open container: the members or elements still to write.
struct Frame {
  const JsonValue* elements;  // arrays
  const JsonMember* members;  // objects
  std::size_t next;
  std::size_t count;
  bool is_object;
};

}  // namespace

void write_json_string(std::string_view text, std::string& out) {
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* special = bytes::find_string_special(p, end);
  if (special == end) {
    // Most texts need no escape: the quotes and the text go in with one copy.
    const std::size_t at = out.size();
    const std::size_t total = at + text.size() + 2;
    out.resize_and_overwrite(total, [&](char* data, std::size_t) {
      data[at] = '"';
      if (!text.empty()) std::memcpy(data + at + 1, text.data(), text.size());
      data[total - 1] = '"';
      return total;
    });
    return;
  }
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (;;) {
    out.append(p, special);
    if (special == end) break;
    write_escape(static_cast<unsigned char>(*special), out);
    p = special + 1;
    special = bytes::find_string_special(p, end);
  }
  out += '"';
}

void JsonWriter::scalar(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null:
      separate();
      out_ += "null";
      return;
    case JsonType::Bool:
      boolean(value.as_bool());
      return;
    case JsonType::U64:
      u64(value.as_u64());
      return;
    case JsonType::I64:
      i64(value.as_i64());
      return;
    case JsonType::F64:
      f64(value.as_f64());
      return;
    case JsonType::String:
      string(value.as_string());
      return;
    case JsonType::Array:
    case JsonType::Object:
      return;  // containers are opened by value()
  }
}

void JsonWriter::value(const JsonValue& root) {
  std::vector<Frame> stack;
  // Opens `v` when it is a container, else writes it whole.
  auto open_value = [&](const JsonValue& v) {
    if (v.is_array()) {
      begin_array();
      const auto elements = v.as_array();
      stack.push_back({elements.data(), nullptr, 0, elements.size(), false});
    } else if (v.is_object()) {
      begin_object();
      const auto members = v.as_object();
      stack.push_back({nullptr, members.data(), 0, members.size(), true});
    } else {
      scalar(v);
    }
  };
  open_value(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.count) {
      if (top.is_object) {
        end_object();
      } else {
        end_array();
      }
      stack.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    if (top.is_object) {
      const JsonMember& member = top.members[i];
      escaped_key(member.key.as_string());
      open_value(member.value);  // may reallocate the stack: `top` is not used after this
    } else {
      open_value(top.elements[i]);
    }
  }
}

void write_json(const JsonValue& value, std::string& out) {
  JsonWriter writer(out);
  writer.value(value);
}

}  // namespace helmsar::json
