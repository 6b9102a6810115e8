// Scalar kinds, enumeration splitting and the record visiting algorithm of the value layer.
#include "read/value_reader.hpp"

#include <cstring>
#include <limits>

namespace helmsar::read {

namespace {

// Byte-wise equality, comparing the lengths first, so names differing only in case do not match.
constexpr bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Requires i below 64; it marks field i in a 64-bit mask of given fields.
constexpr std::uint64_t bit(std::size_t i) {
  return std::uint64_t{1} << i;
}

// Reads one given field, leaving an Optional field at none when the value is null.
Status read_field(const FieldEntry& field, const json::JsonValue& value, void* record) {
  // Only an Optional field skips a null; a Required field hands the null to its own reader.
  if (field.presence == Presence::Optional && value.is_null()) return {};
  return field.read(value, record);
}

Status read_object_form(std::span<const json::JsonMember> members, const RecordView& shape,
                        void* record) {
  const std::span<const FieldEntry> fields = shape.fields;
  // Bit i is set once field i has been read from some member.
  std::uint64_t given = 0;
  for (const json::JsonMember& member : members) {
    const std::string_view key = member.key.as_string();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // A key that names no field is ignored, and a key given twice is read each time.
      if (!same_name(fields[i].name, key)) continue;
      Status status = read_field(fields[i], member.value, record);
      // The first failing field ends the read, leaving fields read before it already written into
      // the record.
      if (!status) return status;
      given |= bit(i);
      break;
    }
  }
  // Missing fields are checked only after every member, so a field's reading failure is reported
  // first. For fields [a Required, b Optional] and {"b":1}, the mask is 0b10 and the error is
  // "missing field `a`".
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::Required && (given & bit(i)) == 0) {
      return std::unexpected(missing_field(fields[i].name));
    }
  }
  return {};
}

Status read_array_form(std::span<const json::JsonValue> elements, const RecordView& shape,
                       void* record) {
  const std::span<const FieldEntry> fields = shape.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The array form is positional: element i feeds field i.
    if (i < elements.size()) {
      Status status = read_field(fields[i], elements[i], record);
      if (!status) return status;
      continue;
    }
    // A short array passes only if every remaining field is Optional. For fields [Required,
    // Required, Optional], two elements pass, while one gives "invalid length 1, expected" plus
    // the shape's length text.
    for (std::size_t j = i; j < fields.size(); ++j) {
      if (fields[j].presence == Presence::Required) {
        return std::unexpected(invalid_length(elements.size(), shape.length_text));
      }
    }
    break;
  }
  // Extra elements are caught after all fields are read, so a field failure takes precedence: four
  // elements for three fields give "invalid length 4, expected fewer elements in array".
  if (elements.size() > fields.size()) {
    return std::unexpected(invalid_length(elements.size(), read_text(ReadText::FewerElements)));
  }
  return {};
}

}  // namespace

Read<std::string> read_string(const json::JsonValue& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, read_text(ReadText::String)));
  return std::string(value.as_string());
}

Read<std::int64_t> read_i64(const json::JsonValue& value) {
  if (value.type() == json::JsonType::I64) return value.as_i64();
  if (value.type() == json::JsonType::U64) {
    // A U64 literal above the signed maximum, such as 9223372036854775808, is an invalid value
    // rather than an invalid type.
    if (value.as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::unexpected(invalid_value(value, read_text(ReadText::I64)));
    }
    return static_cast<std::int64_t>(value.as_u64());
  }
  return std::unexpected(invalid_type(value, read_text(ReadText::I64)));
}

Read<std::uint32_t> read_u32(const json::JsonValue& value) {
  if (value.type() == json::JsonType::U64) {
    // Anything above 4294967295 is out of range.
    if (value.as_u64() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(invalid_value(value, read_text(ReadText::U32)));
    }
    return static_cast<std::uint32_t>(value.as_u64());
  }
  // The reader holds only negative literals as signed, so every one is out of range.
  if (value.type() == json::JsonType::I64) {
    return std::unexpected(invalid_value(value, read_text(ReadText::U32)));
  }
  return std::unexpected(invalid_type(value, read_text(ReadText::U32)));
}

Read<double> read_f64(const json::JsonValue& value) {
  switch (value.type()) {
    case json::JsonType::F64:
      return value.as_f64();
    case json::JsonType::U64:
      // An integer becomes a double, and above 2^53 it is rounded to the nearest representable
      // value.
      return static_cast<double>(value.as_u64());
    case json::JsonType::I64:
      return static_cast<double>(value.as_i64());
    case json::JsonType::Null:
    case json::JsonType::Bool:
    case json::JsonType::String:
    case json::JsonType::Array:
    case json::JsonType::Object:
      break;
  }
  return std::unexpected(invalid_type(value, read_text(ReadText::F64)));
}

Read<bool> read_bool(const json::JsonValue& value) {
  if (!value.is_bool()) return std::unexpected(invalid_type(value, read_text(ReadText::Bool)));
  return value.as_bool();
}

Read<Variant> split_variant(const json::JsonValue& value) {
  // A bare string is a variant with no payload, marked by the null pointer.
  if (value.is_string()) return Variant{value.as_string(), nullptr};
  if (value.is_object()) {
    const std::span<const json::JsonMember> members = value.as_object();
    // An empty map or one with two keys gives "invalid value: map, expected map with a single
    // key".
    if (members.size() != 1) {
      return std::unexpected(
          invalid_value_described(read_text(ReadText::FoundMap), read_text(ReadText::SingleKey)));
    }
    // The payload points into the value's own members and stays valid only while the value does.
    return Variant{members[0].key.as_string(), &members[0].value};
  }
  return std::unexpected(invalid_type(value, read_text(ReadText::StringOrMap)));
}

Read<std::size_t> match_variant(std::string_view name, const json::JsonValue* payload,
                                std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!same_name(names[i], name)) continue;
    // Only unit variants are matched here: {"name": null} is accepted like "name", and any other
    // payload is an invalid type expecting unit.
    if (payload != nullptr && !payload->is_null()) {
      return std::unexpected(invalid_type(*payload, read_text(ReadText::Unit)));
    }
    return i;
  }
  // An unknown name lists every accepted variant in the failure.
  return std::unexpected(unknown_variant(name, names));
}

Status read_record_into(const json::JsonValue& value, const RecordView& shape, void* record) {
  // An object is read by field name only when the shape allows both forms; otherwise it falls
  // through to the type failure that names the shape's expected text.
  if (value.is_object() && shape.forms == RecordForms::ObjectOrArray) {
    return read_object_form(value.as_object(), shape, record);
  }
  // The array form is accepted for every shape.
  if (value.is_array()) return read_array_form(value.as_array(), shape, record);
  return std::unexpected(invalid_type(value, shape.expected));
}

}  // namespace helmsar::read
