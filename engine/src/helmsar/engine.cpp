// The command dispatcher: one JSON request in, one JSON response out; only exhausted memory is
// not answered with a response.
#include "helmsar/engine.hpp"

#include <new>
#include <utility>

#include "context/build.hpp"
#include "context/market_context_json.hpp"
#include "feeds/feeds_reader.hpp"
#include "feeds/parallel_feeds_reader.hpp"
#include "feeds/record_storage.hpp"
#include "helmsar/command_skim.hpp"
#include "helmsar/heap_release.hpp"
#include "helmsar/responses.hpp"
#include "helmsar_support/invariant.hpp"
#include "json/arena.hpp"
#include "json/json_reader.hpp"
#include "query/query.hpp"
#include "spec/context_spec_value_route.hpp"

namespace helmsar {

namespace {

using json::JsonValue;
using Response = std::expected<std::string, EngineError>;

Response build_from_feeds(const Engine& engine, FeedsMap&& feeds, EngineChange& change) {
  auto context = build_market_context(engine, feeds);
  // The next build on this thread fills these lists again instead of fresh memory.
  RecordStorage::for_this_thread().keep(std::move(feeds));
  if (!context) return std::unexpected(std::move(context.error()));
  std::string text = write_context_json(*context);
  // What the build frees at its end: its facts' slots, its response and the caller's copy of it.
  const std::size_t slots = engine.spec.symbols.size() * engine.spec.facts.size() * sizeof(Fact);
  settle_heap_thresholds(2 * (text.size() + slots));
  // Stored only once the text exists: the response and the stored context come as one.
  change = EngineChange::store_context(std::move(*context));
  return text;
}

Response run_build(const Engine& engine, const JsonValue& request, EngineChange& change) {
  auto feeds_value = required_field(request, "feeds");
  if (!feeds_value) return std::unexpected(std::move(feeds_value.error()));
  auto feeds = read_feeds(**feeds_value);
  if (!feeds) return std::unexpected(parse_error_from_json(std::move(feeds.error())));
  return build_from_feeds(engine, std::move(*feeds), change);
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

  return tool_calls_response(query_tool_calls(*question, context.facts));
}

Response run_set_spec(const JsonValue& request, EngineChange& change) {
  auto spec_value = required_field(request, "spec");
  if (!spec_value) return std::unexpected(std::move(spec_value.error()));
  auto spec = read_context_spec(**spec_value);
  if (!spec) return std::unexpected(parse_error_from_json(std::move(spec.error())));
  if (auto valid = validate_spec(*spec); !valid) return std::unexpected(std::move(valid.error()));
  change = EngineChange::replace_spec(std::move(*spec));
  return ok_response();
}

Response run_reset(EngineChange& change) {
  change = EngineChange::drop_context();
  return ok_response();
}

Response run_version() {
  return version_response();
}

Response run_skimmed(SkimmedCommand command, EngineChange& change) {
  switch (command) {
    case SkimmedCommand::Reset:
      return run_reset(change);
    case SkimmedCommand::Version:
      return run_version();
  }
  helmsar_support::die_with_message("a skimmed command without a road");
}

Response dispatch(const Engine& engine, const JsonValue& request, EngineChange& change) {
  const JsonValue* cmd = request.is_object() ? request.find("cmd") : nullptr;
  if (cmd == nullptr || !cmd->is_string()) {
    return std::unexpected(bad_spec(BadSpecReason::MissingMember, "cmd"));
  }
  const std::string_view name = cmd->as_string();
  switch (name.size()) {
    case 5:
      if (name == "facts") return run_build(engine, request, change);
      if (name == "query") return run_query(engine, request);
      if (name == "reset") return run_reset(change);
      break;
    case 7:
      if (name == "version") return run_version();
      break;
    case 8:
      if (name == "set_spec") return run_set_spec(request, change);
      break;
    case 13:
      if (name == "build_context") return run_build(engine, request, change);
      break;
    default:
      break;
  }
  return std::unexpected(bad_spec(BadSpecReason::UnknownCmd, name));
}

Response respond(const Engine& engine, std::string_view command_json, EngineChange& change) {
  // A build's feeds are most of its text: the fast feeds road reads them without a parsed tree
  // when the text is regular. Anything else, errors included, takes the exact road below.
  if (std::optional<FeedsMap> feeds =
          read_build_command_feeds(command_json, engine.spec.symbols.size())) {
    return build_from_feeds(engine, std::move(*feeds), change);
  }
  // The commands that need no tree are answered from a skim of the text; the skim never answers
  // a text the exact road would refuse.
  if (std::optional<SkimmedCommand> skimmed = skim_command(command_json))
    return run_skimmed(*skimmed, change);
  auto document = json::parse_json(command_json);
  if (!document) return std::unexpected(parse_error_from_json(std::move(document.error())));
  return dispatch(engine, document->root(), change);
}

// Every command counts toward what this thread keeps for the next ones, whatever road it took
// and however many documents it read: one that parsed or read nothing counts as needing nothing.
// Once either kind of work has shrunk, what it freed in the heap goes back too (a large parse
// leaves the blocks of its value stack there, a large build its lists).
void finish_command_on_this_thread() noexcept {
  const bool parsed_less = json::Arena::finish_command();
  const bool read_less = RecordStorage::finish_command_on_this_thread();
  if (parsed_less || read_less) trim_heap();
}

std::expected<CommandOutcome, OutOfMemory> outcome_of(const Engine& engine,
                                                      std::string_view command_json) noexcept {
  // Allocation failures are the only exceptions inside the engine. Whatever was built so far is
  // released on the way out, and the engine was never written to, so there is nothing to undo.
  try {
    EngineChange change;
    Response response = respond(engine, command_json, change);
    if (!response) return CommandOutcome{error_response(response.error()), EngineChange()};
    return CommandOutcome{std::move(*response), std::move(change)};
  } catch (const std::bad_alloc&) {
    // Memory this thread keeps for the next command's reading would now only stand in the way
    // of whatever runs next.
    json::Arena::release_kept_block();
    RecordStorage::release_for_this_thread();
    return std::unexpected(OutOfMemory{});
  }
}

}  // namespace

EngineChange EngineChange::store_context(MarketContext context) {
  return EngineChange(Change(std::in_place_type<MarketContext>, std::move(context)));
}

EngineChange EngineChange::drop_context() {
  return EngineChange(Change(std::in_place_type<DropContext>));
}

EngineChange EngineChange::replace_spec(ContextSpec spec) {
  return EngineChange(Change(std::in_place_type<ContextSpec>, std::move(spec)));
}

void EngineChange::apply_to(Engine& engine) && noexcept {
  if (auto* context = std::get_if<MarketContext>(&change_)) {
    engine.last_context = std::move(*context);
  } else if (std::holds_alternative<DropContext>(change_)) {
    engine.last_context.reset();
  } else if (auto* spec = std::get_if<ContextSpec>(&change_)) {
    engine.spec = std::move(*spec);
  }
  change_ = std::monostate{};
}

std::expected<CommandOutcome, OutOfMemory> run_command(const Engine& engine,
                                                       std::string_view command_json) noexcept {
  std::expected<CommandOutcome, OutOfMemory> outcome = outcome_of(engine, command_json);
  finish_command_on_this_thread();
  return outcome;
}

std::expected<std::string, OutOfMemory> apply_command(Engine& engine,
                                                      std::string_view command_json) noexcept {
  std::expected<CommandOutcome, OutOfMemory> outcome = run_command(engine, command_json);
  if (!outcome) return std::unexpected(outcome.error());
  std::move(outcome->change).apply_to(engine);
  return std::move(outcome->response);
}

}  // namespace helmsar
