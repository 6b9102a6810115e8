// Fuzzes the build commands' fast road against the exact road, and its reading spread over a
// pool against its reading on one thread. Whenever the fast road (the feeds
// read straight from the command text) accepts a text, the exact road (the whole text parsed, then
// its "feeds" read from the tree) must accept it too and read the same feeds bit for bit, and the
// engine must answer the command as it answers it on the exact road.
//
// Each input is tried twice: as a whole command text, and as the "feeds" value of a fixed
// build_context command, so that seeds and mutations of either kind reach the records. Both, and
// both again with a last "cmd" naming a reset, go through the skim of commands that need no tree.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "derive/worker_pool.hpp"
#include "feeds/feeds_reader.hpp"
#include "feeds/feeds_text_reader.hpp"
#include "feeds/parallel_feeds_reader.hpp"
#include "feeds_dump.hpp"
#include "fuzz_support.hpp"
#include "helmsar/command_skim.hpp"
#include "helmsar/engine.hpp"
#include "helmsar/fact_kind.hpp"
#include "json/json_reader.hpp"

namespace {

using helmsar::FeedsMap;
using helmsar::feeds_dump::dump;
using helmsar::fuzz::fail;

std::string joined(std::string_view command, std::string_view label, std::string_view detail) {
  std::string out(command);
  out += '\n';
  out += label;
  out += '\n';
  out += detail;
  return out;
}

// The exact road's feeds of a text the fast road accepted: the text must parse as a build command
// whose "feeds" read without failure.
FeedsMap exact_feeds(std::string_view command) {
  auto document = helmsar::json::parse_json(command);
  if (!document) {
    std::string error;
    helmsar::format_json_error(document.error(), error);
    fail("the fast road accepted a text that does not parse", joined(command, "parse:", error));
  }
  const helmsar::json::JsonValue& root = document->root();
  const helmsar::json::JsonValue* cmd = root.is_object() ? root.find("cmd") : nullptr;
  if (cmd == nullptr || !cmd->is_string() ||
      (cmd->as_string() != "build_context" && cmd->as_string() != "facts")) {
    fail("the fast road accepted a command that is no build", command);
  }
  const helmsar::json::JsonValue* feeds_value = root.find("feeds");
  if (feeds_value == nullptr) fail("the fast road accepted a build without feeds", command);
  auto feeds = helmsar::read_feeds(*feeds_value);
  if (!feeds) {
    fail("the fast road accepted feeds that the exact road refuses",
         joined(command, "exact road:", feeds.error().description));
  }
  return std::move(*feeds);
}

// The same command with a "cmd" member in front that names no build: the fast road declines it at
// once, and the exact road reads it as the original, since a repeated key keeps its last value.
std::optional<std::string> exact_road_text(std::string_view command) {
  const std::size_t brace = command.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  std::string text(command.substr(0, brace + 1));
  text += R"("cmd":"-",)";
  text += command.substr(brace + 1);
  // Should the fast road ever take this text, the two answers would come from the same road.
  if (helmsar::parse_build_command_feeds(text)) return std::nullopt;
  return text;
}

// A specification that derives every kind for the first snapshot, on the calling thread.
helmsar::Engine engine_for(const FeedsMap& feeds) {
  helmsar::Engine engine;
  engine.spec.symbols.push_back(feeds.entries.empty() ? "BTCUSDT" : feeds.entries.front().first);
  engine.spec.lookback = 3;
  engine.spec.facts.assign(helmsar::ALL_FACT_KINDS.begin(), helmsar::ALL_FACT_KINDS.end());
  return engine;
}

// The fast road spread over a pool, with stretches small enough that fuzzed texts are split.
void compare_stretched(std::string_view command, const std::optional<FeedsMap>& serial) {
  static helmsar::WorkerPool pool(4);
  constexpr helmsar::ParallelFeedsOptions TINY_STRETCHES{0, 16, 4};
  const std::optional<FeedsMap> stretched =
      helmsar::read_build_command_feeds(command, pool, TINY_STRETCHES);
  if (stretched.has_value() != serial.has_value()) {
    fail(stretched ? "the pool read feeds that the serial fast road declines"
                   : "the pool declined feeds that the serial fast road reads",
         std::string(command));
  }
  if (stretched && dump(*stretched) != dump(*serial)) {
    fail("the pool and the serial fast road read different feeds",
         joined(command, "pool:", dump(*stretched) + "serial:\n" + dump(*serial)));
  }
}

void compare_roads(std::string_view command) {
  std::optional<FeedsMap> fast = helmsar::parse_build_command_feeds(command);
  compare_stretched(command, fast);
  if (!fast) return;  // the exact road answers this text alone
  const FeedsMap exact = exact_feeds(command);
  const std::string fast_dump = dump(*fast);
  const std::string exact_dump = dump(exact);
  if (fast_dump != exact_dump) {
    fail("the roads read different feeds",
         joined(command, "fast road:", fast_dump + "exact road:\n" + exact_dump));
  }

  const std::optional<std::string> exact_text = exact_road_text(command);
  if (!exact_text) return;
  helmsar::Engine fast_engine = engine_for(*fast);
  helmsar::Engine exact_engine = engine_for(*fast);
  const auto fast_response = helmsar::apply_command(fast_engine, command);
  const auto exact_response = helmsar::apply_command(exact_engine, *exact_text);
  // Running out of memory on either side is an answer of its own, not a difference.
  if (!fast_response || !exact_response) return;
  helmsar::fuzz::check_response(command, *fast_response);
  if (*fast_response != *exact_response) {
    fail("the roads answer differently",
         joined(command, "fast road:", *fast_response + "\nexact road:\n" + *exact_response));
  }
}

// The skim of commands that need no tree against the parsed text: whatever it answers, the parsed
// text asks for, and the engine answers it as it answers the same request sent down the exact road.
void compare_skim(std::string_view command) {
  const std::optional<helmsar::SkimmedCommand> serial = helmsar::skim_command(command);
  if (!serial) return;

  auto document = helmsar::json::parse_json(command);
  if (!document) {
    std::string error;
    helmsar::format_json_error(document.error(), error);
    fail("the skim answered a text that does not parse", joined(command, "parse:", error));
  }
  const helmsar::json::JsonValue& root = document->root();
  const helmsar::json::JsonValue* cmd = root.is_object() ? root.find("cmd") : nullptr;
  const std::string_view name = cmd != nullptr && cmd->is_string() ? cmd->as_string() : "";
  const bool same = *serial == helmsar::SkimmedCommand::Reset ? name == "reset" : name == "version";
  if (!same) fail("the skim answered another command than the parsed text names", command);

  // A leading "cmd" the skim does not answer sends the request down the exact road, which keeps
  // the last "cmd" and so runs the same command.
  const std::size_t brace = command.find('{');
  std::string exact_text(command.substr(0, brace + 1));
  exact_text += R"("cmd":"-",)";
  exact_text += command.substr(brace + 1);
  if (helmsar::skim_command(exact_text))
    fail("the skim answered past a cmd it does not answer", exact_text);
  helmsar::Engine skim_engine;
  helmsar::Engine exact_engine;
  const auto skim_response = helmsar::apply_command(skim_engine, command);
  const auto exact_response = helmsar::apply_command(exact_engine, exact_text);
  if (!skim_response || !exact_response) return;
  if (*skim_response != *exact_response) {
    fail("the skim and the exact road answer differently",
         joined(command, "skim:", *skim_response + "\nexact road:\n" + *exact_response));
  }
}

// The command with a last "cmd" member naming a reset, which the parsed object keeps.
std::optional<std::string> as_reset(std::string_view command) {
  const std::size_t brace = command.rfind('}');
  if (brace == std::string_view::npos) return std::nullopt;
  std::string text(command.substr(0, brace));
  text += R"(,"cmd":"reset")";
  text += command.substr(brace);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare_roads(input);
  compare_skim(input);
  if (auto reset = as_reset(input)) compare_skim(*reset);
  std::string command = R"({"cmd":"build_context","feeds":)";
  command += input;
  command += '}';
  compare_roads(command);
  if (auto reset = as_reset(command)) compare_skim(*reset);
  return 0;
}
