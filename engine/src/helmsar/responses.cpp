// Request-member lookups and the responses that are built as JSON values.
#include "helmsar/responses.hpp"

#include "json/json_writer.hpp"

namespace helmsar {

std::expected<const json::JsonValue*, EngineError> required_field(const json::JsonValue& request,
                                                                  std::string_view key) {
  const json::JsonValue* member = request.is_object() ? request.find(key) : nullptr;
  if (member == nullptr) {
    return std::unexpected(bad_spec(BadSpecReason::MissingMember, key));
  }
  return member;
}

std::expected<std::string_view, EngineError> required_str_field(const json::JsonValue& request,
                                                                std::string_view key) {
  const json::JsonValue* member = request.is_object() ? request.find(key) : nullptr;
  if (member == nullptr || !member->is_string()) {
    return std::unexpected(bad_spec(BadSpecReason::MissingStringMember, key));
  }
  return member->as_string();
}

std::string ok_response() {
  return R"({"ok":true})";
}

std::string error_response(const EngineError& error) {
  std::string text;
  format_engine_error(error, text);
  json::Arena arena(256);
  // Members in byte order of their keys, as every object the writer is given.
  const json::JsonMember members[] = {
      {json::JsonValue::string("error", arena), json::JsonValue::string(text, arena)},
      {json::JsonValue::string("ok", arena), json::JsonValue::boolean(false)},
  };
  std::string out;
  out.reserve(text.size() + 24);
  json::write_json(json::JsonValue::object(members, 2, arena), out);
  return out;
}

}  // namespace helmsar
