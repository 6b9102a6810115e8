// The compact JSON writer and its string escaping.
#include "json/json_writer.hpp"

#include "helmsar/byte_scan.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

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

void write_scalar(const JsonValue& value, std::string& out) {
  switch (value.type()) {
    case JsonType::Null:
      out += "null";
      return;
    case JsonType::Bool:
      out += value.as_bool() ? "true" : "false";
      return;
    case JsonType::U64:
      write_u64(value.as_u64(), out);
      return;
    case JsonType::I64:
      write_i64(value.as_i64(), out);
      return;
    case JsonType::F64:
      write_f64(value.as_f64(), out);
      return;
    case JsonType::String:
      write_json_string(value.as_string(), out);
      return;
    case JsonType::Array:
    case JsonType::Object:
      return;  // containers are opened by write_json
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
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  const char* p = text.data();
  const char* const end = p + text.size();
  for (;;) {
    const char* special = bytes::find_string_special(p, end);
    out.append(p, special);
    if (special == end) break;
    write_escape(static_cast<unsigned char>(*special), out);
    p = special + 1;
  }
  out += '"';
}

void write_json(const JsonValue& value, std::string& out) {
  if (!value.is_array() && !value.is_object()) {
    write_scalar(value, out);
    return;
  }
  std::vector<Frame> stack;
  // Opens `v` when it is a container, else writes it whole.
  auto open = [&](const JsonValue& v) {
    if (v.is_array()) {
      out += '[';
      const auto elements = v.as_array();
      stack.push_back({elements.data(), nullptr, 0, elements.size(), false});
    } else if (v.is_object()) {
      out += '{';
      const auto members = v.as_object();
      stack.push_back({nullptr, members.data(), 0, members.size(), true});
    } else {
      write_scalar(v, out);
    }
  };
  open(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.count) {
      out += top.is_object ? '}' : ']';
      stack.pop_back();
      continue;
    }
    const std::size_t i = top.next++;
    if (i > 0) out += ',';
    if (top.is_object) {
      const JsonMember& member = top.members[i];
      write_json_string(member.key.as_string(), out);
      out += ':';
      open(member.value);  // may reallocate the stack: `top` is not used after this
    } else {
      open(top.elements[i]);
    }
  }
}

}  // namespace helmsar::json
