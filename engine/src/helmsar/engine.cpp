// The command dispatcher: one JSON request in, one JSON response out, never a failure.
#include "helmsar/engine.hpp"

#include "context/build.hpp"
#include "context/market_context_json.hpp"
#include "feeds/feeds_reader.hpp"
#include "feeds/parallel_feeds_reader.hpp"
#include "feeds/record_storage.hpp"
#include "helmsar/responses.hpp"
#include "json/json_reader.hpp"
#include "json/json_writer.hpp"
#include "query/query.hpp"
#include "spec/context_spec_reader.hpp"

namespace helmsar {

namespace {

using json::JsonValue;
using Response = std::expected<std::string, EngineError>;

Response build_from_feeds(Engine& engine, FeedsMap&& feeds) {
  auto context = build_market_context(engine, feeds);
  // The next build on this thread fills these lists again instead of fresh memory.
  RecordStorage::for_this_thread().keep(std::move(feeds));
  if (!context) return std::unexpected(std::move(context.error()));
  return write_context_json(*context);
}

Response run_build(Engine& engine, const JsonValue& request) {
  auto feeds_value = required_field(request, "feeds");
  if (!feeds_value) return std::unexpected(std::move(feeds_value.error()));
  auto feeds = read_feeds(**feeds_value);
  if (!feeds) return std::unexpected(parse_error_from_json(std::move(feeds.error())));
  return build_from_feeds(engine, std::move(*feeds));
}

Response run_query(const Engine& engine, const JsonValue& request) {
  auto question = required_str_field(request, "question");
  if (!question) return std::unexpected(std::move(question.error()));

  std::optional<MarketContext> given;
  if (const JsonValue* context_value = request.find("context")) {
    auto read = read_market_context(*context_value);
    if (!read) return std::unexpected(parse_error_from_json(std::move(read.error())));
    given = std::move(*read);
  } else if (!engine.last_context) {
    return std::unexpected(bad_spec(BadSpecReason::NoContextBuilt));
  }
  const MarketContext& context = given ? *given : *engine.last_context;

  std::vector<ToolCall> calls = query_tool_calls(*question, context.facts);
  json::Arena arena(256 + calls.size() * 128);
  const json::JsonMember member{JsonValue::string("tool_calls", arena),
                                tool_calls_to_json_value(calls, arena)};
  std::string out;
  json::write_json(JsonValue::object(&member, 1, arena), out);
  return out;
}

Response run_set_spec(Engine& engine, const JsonValue& request) {
  auto spec_value = required_field(request, "spec");
  if (!spec_value) return std::unexpected(std::move(spec_value.error()));
  auto spec = read_context_spec(**spec_value);
  if (!spec) return std::unexpected(parse_error_from_json(std::move(spec.error())));
  if (auto valid = validate_spec(*spec); !valid) return std::unexpected(std::move(valid.error()));
  engine.spec = std::move(*spec);
  return ok_response();
}

Response run_version() {
  std::string out = R"({"version":)";
  json::write_json_string(VERSION, out);
  out += '}';
  return out;
}

Response dispatch(Engine& engine, const JsonValue& request) {
  const JsonValue* cmd = request.is_object() ? request.find("cmd") : nullptr;
  if (cmd == nullptr || !cmd->is_string()) {
    return std::unexpected(bad_spec(BadSpecReason::MissingMember, "cmd"));
  }
  const std::string_view name = cmd->as_string();
  switch (name.size()) {
    case 5:
      if (name == "facts") return run_build(engine, request);
      if (name == "query") return run_query(engine, request);
      if (name == "reset") {
        engine.last_context.reset();
        return ok_response();
      }
      break;
    case 7:
      if (name == "version") return run_version();
      break;
    case 8:
      if (name == "set_spec") return run_set_spec(engine, request);
      break;
    case 13:
      if (name == "build_context") return run_build(engine, request);
      break;
    default:
      break;
  }
  return std::unexpected(bad_spec(BadSpecReason::UnknownCmd, name));
}

}  // namespace

std::string apply_command(Engine& engine, std::string_view command_json) {
  // A build's feeds are most of its text: read them without a parsed tree when the text is
  // regular. Anything else, errors included, takes the exact road below.
  if (std::optional<FeedsMap> feeds = read_build_command_feeds(command_json)) {
    Response response = build_from_feeds(engine, std::move(*feeds));
    return response ? std::move(*response) : error_response(response.error());
  }
  auto document = json::parse_json(command_json);
  if (!document) return error_response(parse_error_from_json(std::move(document.error())));
  Response response = dispatch(engine, document->root());
  return response ? std::move(*response) : error_response(response.error());
}

}  // namespace helmsar
