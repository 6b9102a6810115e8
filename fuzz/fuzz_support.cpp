// Response checks shared by the fuzz targets.
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>

#include "json/json_reader.hpp"

namespace helmsar::fuzz {

void fail(std::string_view message, std::string_view detail) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n%.*s\n", static_cast<int>(message.size()),
               message.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

namespace {

// The top-level members that a response may open with; anything else is a new response shape.
bool is_known_success(std::string_view first_key) {
  return first_key == "ok" || first_key == "version" || first_key == "tool_calls" ||
         first_key == "facts";
}

}  // namespace

void check_response(std::string_view command, std::string_view response) {
  if (response.empty()) fail("empty response", command);
  // Responses are compact: the writer never emits white space between tokens.
  if (response.front() != '{' || response.back() != '}')
    fail("response is not an object", response);
  auto document = json::parse_json(response);
  if (!document) fail("response is not valid JSON", response);
  const json::JsonValue& root = document->root();
  if (!root.is_object() || root.as_object().empty()) fail("response is not an object", response);
  if (const json::JsonValue* error = root.find("error")) {
    const json::JsonValue* ok = root.find("ok");
    if (root.as_object().size() != 2 || !error->is_string() || ok == nullptr || !ok->is_bool() ||
        ok->as_bool()) {
      fail("malformed error response", response);
    }
    // Only reading errors and specification or shape errors reach a user.
    const std::string_view text = error->as_string();
    if (!text.starts_with("parse: ") && !text.starts_with("bad spec: ")) {
      fail("error response of an unexpected kind", response);
    }
    return;
  }
  // Object members are sorted by key, so the first member of a success names its shape, except for
  // a context, whose writer keeps declaration order ("facts" first, then "symbols", "lookback").
  const std::string_view first = root.as_object().front().key.as_string();
  if (!is_known_success(first)) fail("unknown response shape", response);
  if (first == "ok" && response != R"({"ok":true})") fail("malformed ok response", response);
}

std::vector<std::string_view> split_commands(std::string_view input) {
  std::vector<std::string_view> commands;
  while (commands.size() + 1 < MAX_COMMANDS) {
    const std::size_t cut = input.find('\0');
    if (cut == std::string_view::npos) break;
    commands.push_back(input.substr(0, cut));
    input.remove_prefix(cut + 1);
  }
  commands.push_back(input);
  return commands;
}

}  // namespace helmsar::fuzz
