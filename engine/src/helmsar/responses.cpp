// Request-member lookups and the responses written as JSON documents.
#include "helmsar/responses.hpp"

#include "helmsar/engine.hpp"
#include "json/arena.hpp"
#include "json/json_writer.hpp"

namespace helmsar {

std::expected<const json::JsonValue*, EngineError> required_field(const json::JsonValue& request,
                                                                  std::string_view key) {
  // A request that is not an object is treated like one lacking the member, so callers get the
  // same error whatever the request's shape.
  const json::JsonValue* member = request.is_object() ? request.find(key) : nullptr;
  // Only absence fails here; a member that is present but null passes, and the caller must check
  // its type.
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
  // The view points into the request document and stays valid only while that document lives.
  return member->as_string();
}

// Responses are JSON documents: their members are written in byte order of the keys.
std::string ok_response() {
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("ok");
  writer.boolean(true);
  writer.end_object();
  return out;
}

std::string version_response() {
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("version");
  writer.string(VERSION);
  writer.end_object();
  return out;
}

std::string tool_calls_response(const std::vector<ToolCall>& calls) {
  // The arena holds the value tree built from the calls only until the text is written. Its first
  // block is sized from the call count, so 3 calls give 256 + 3 * 128 = 640 bytes.
  json::Arena arena(256 + calls.size() * 128);
  std::string out;
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("tool_calls");
  // The tree is serialized here, before the arena it lives in is destroyed at return.
  writer.value(tool_calls_to_json_value(calls, arena));
  writer.end_object();
  return out;
}

std::string error_response(const EngineError& error) {
  std::string text;
  format_engine_error(error, text);
  std::string out;
  // The 24 extra bytes cover the fixed text around the message: {"error":"","ok":false} is 23
  // bytes, so an error text needing no escapes fits without regrowing.
  out.reserve(text.size() + 24);
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("error");
  writer.string(text);
  writer.key("ok");
  writer.boolean(false);
  writer.end_object();
  return out;
}

}  // namespace helmsar
