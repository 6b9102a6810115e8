// Writing a market context straight into its response text, and reading one back by the
// declared fields of a context and a fact.
#include "context/market_context_json.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "derive/worker_pool.hpp"
#include "fact_kind/fact_kind_reader.hpp"
#include "helmsar_support/invariant.hpp"
#include "json/json_writer.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

namespace {

// Room for the braces, brackets and keys of the context itself.
constexpr std::size_t CONTEXT_BYTES = 128;
// One fact's keys and punctuation (62 bytes), its kind and three numbers at their longest (about
// 90), and a typical symbol and sentence; the texts are not measured, so the writer stays one pass.
constexpr std::size_t FACT_BYTES = 256;
constexpr std::size_t SYMBOL_BYTES = 16;
// More than any number text write_f64 lays out.
constexpr std::size_t MAX_NUMBER_TEXT = 40;
// Facts one pool task writes at least: a fact takes about a microsecond to write, so fewer would
// not pay for the hand-off. Below twice this the calling thread writes them all.
constexpr std::size_t FACTS_PER_TASK = 256;
// Tasks per worker, so that one worker slowed by other work holds up little of the text.
constexpr std::size_t TASKS_PER_WORKER = 2;

void write_fact(const Fact& fact, json::JsonWriter& writer, const std::string& out) {
  writer.begin_object();
  writer.key("kind");
  writer.string(fact_kind_json_name(fact.kind));
  writer.key("symbol");
  writer.string(fact.symbol);
  writer.key("value");
  const std::size_t value_at = out.size();
  writer.f64(fact.value);
  const std::size_t value_end = out.size();
  writer.key("magnitude");
  // Most magnitudes are the value without its sign, whose digits were just laid out: they are
  // copied rather than formatted again.
  if (std::isfinite(fact.value) && std::bit_cast<std::uint64_t>(fact.magnitude) ==
                                       std::bit_cast<std::uint64_t>(std::fabs(fact.value))) {
    const std::size_t digits_at = value_at + (out[value_at] == '-' ? 1 : 0);
    char digits[MAX_NUMBER_TEXT];
    const std::size_t count = value_end - digits_at;
    if (count > sizeof digits)
      helmsar_support::die_with_message("number text longer than laid out");
    out.copy(digits, count, digits_at);
    writer.number_text(std::string_view(digits, count));
  } else {
    writer.f64(fact.magnitude);
  }
  writer.key("ts");
  writer.i64(fact.ts);
  writer.key("human");
  writer.string(fact.human);
  writer.end_object();
}

std::size_t estimated_size(const MarketContext& context) {
  return CONTEXT_BYTES + context.facts.size() * FACT_BYTES + context.symbols.size() * SYMBOL_BYTES;
}

// Facts [first, last) as the elements of the facts array, the first one without its comma.
void write_facts(const Fact* first, const Fact* last, std::string& out) {
  json::JsonWriter writer(out);
  for (const Fact* fact = first; fact != last; ++fact) write_fact(*fact, writer, out);
}

// The facts array's elements, written in runs on the pool when there are enough of them: a fact's
// text depends on nothing but the fact, so the runs joined with commas are the one-pass text.
void write_fact_elements(const std::vector<Fact>& facts, std::string& out) {
  WorkerPool* pool = facts.size() >= 2 * FACTS_PER_TASK ? WorkerPool::process_pool() : nullptr;
  const std::size_t workers = pool != nullptr ? pool->worker_count() : 0;
  const std::size_t tasks = std::min(workers * TASKS_PER_WORKER, facts.size() / FACTS_PER_TASK);
  if (workers < 2 || tasks < 2) {
    write_facts(facts.data(), facts.data() + facts.size(), out);
    return;
  }
  std::vector<std::string> runs(tasks - 1);
  auto bounds = [&](std::size_t i) { return facts.data() + facts.size() * i / tasks; };
  // The calling thread writes the first run straight into the response.
  auto task = [&](std::size_t i) {
    std::string& text = i == 0 ? out : runs[i - 1];
    if (i != 0) text.reserve(static_cast<std::size_t>(bounds(i + 1) - bounds(i)) * FACT_BYTES);
    write_facts(bounds(i), bounds(i + 1), text);
  };
  pool->run_joining(tasks, task);
  for (const std::string& run : runs) {
    out += ',';
    out += run;
  }
}

using read::field;
using read::RecordForms;

constexpr auto FACT = read::record(
    read::ReadText::Fact, read::ReadText::FactLength, RecordForms::ObjectOrArray,
    field<&Fact::kind, read_fact_kind>("kind"), field<&Fact::symbol, read::read_string>("symbol"),
    field<&Fact::value, read::read_f64>("value"),
    field<&Fact::magnitude, read::read_f64>("magnitude"), field<&Fact::ts, read::read_i64>("ts"),
    field<&Fact::human, read::read_string>("human"));

constexpr auto MARKET_CONTEXT =
    read::record(read::ReadText::MarketContext, read::ReadText::MarketContextLength,
                 RecordForms::ObjectOrArray, field<&MarketContext::facts, read_facts>("facts"),
                 field<&MarketContext::symbols, read::read_list<read::read_string>>("symbols"),
                 field<&MarketContext::lookback, read::read_u32>("lookback"));

}  // namespace

std::string write_context_json(const MarketContext& context) {
  std::string out;
  out.reserve(estimated_size(context));
  json::JsonWriter writer(out);
  writer.begin_object();
  writer.key("facts");
  writer.begin_array();
  write_fact_elements(context.facts, out);
  writer.end_array();
  writer.key("symbols");
  writer.begin_array();
  for (const std::string& symbol : context.symbols) writer.string(symbol);
  writer.end_array();
  writer.key("lookback");
  writer.u64(context.lookback);
  writer.end_object();
  return out;
}

std::expected<MarketContext, JsonError> read_market_context(const json::JsonValue& value) {
  return read::read_record(value, MARKET_CONTEXT);
}

std::expected<std::vector<Fact>, JsonError> read_facts(const json::JsonValue& value) {
  return read::read_list<read::record_reader<FACT>>(value);
}

}  // namespace helmsar
