// Writing a market context straight into its response text, and reading one back by the
// declared fields of a context and a fact.
#include "context/market_context_json.hpp"

#include <cstddef>

#include "helmsar/fact_kind_reader.hpp"
#include "json/json_writer.hpp"
#include "json/number_format.hpp"
#include "read/value_reader.hpp"

namespace helmsar {

namespace {

// Room for the braces, brackets and keys of the context itself.
constexpr std::size_t CONTEXT_BYTES = 128;
// One fact's keys and punctuation (62 bytes), its kind and three numbers at their longest (about
// 90), and a typical symbol and sentence; the texts are not measured, so the writer stays one pass.
constexpr std::size_t FACT_BYTES = 256;
constexpr std::size_t SYMBOL_BYTES = 16;

void write_fact(const Fact& fact, std::string& out) {
  out += R"({"kind":")";
  out += fact_kind_json_name(fact.kind);
  out += R"(","symbol":)";
  json::write_json_string(fact.symbol, out);
  out += R"(,"value":)";
  json::write_f64(fact.value, out);
  out += R"(,"magnitude":)";
  json::write_f64(fact.magnitude, out);
  out += R"(,"ts":)";
  json::write_i64(fact.ts, out);
  out += R"(,"human":)";
  json::write_json_string(fact.human, out);
  out += '}';
}

std::size_t estimated_size(const MarketContext& context) {
  return CONTEXT_BYTES + context.facts.size() * FACT_BYTES + context.symbols.size() * SYMBOL_BYTES;
}

using read::field;
using read::RecordForms;

constexpr auto FACT = read::record(
    EXPECTED_FACT, "struct Fact with 6 elements", RecordForms::ObjectOrArray,
    field<&Fact::kind, read_fact_kind>("kind"), field<&Fact::symbol, read::read_string>("symbol"),
    field<&Fact::value, read::read_f64>("value"),
    field<&Fact::magnitude, read::read_f64>("magnitude"), field<&Fact::ts, read::read_i64>("ts"),
    field<&Fact::human, read::read_string>("human"));

constexpr auto MARKET_CONTEXT =
    read::record(EXPECTED_MARKET_CONTEXT, "struct MarketContext with 3 elements",
                 RecordForms::ObjectOrArray, field<&MarketContext::facts, read_facts>("facts"),
                 field<&MarketContext::symbols, read::read_list<read::read_string>>("symbols"),
                 field<&MarketContext::lookback, read::read_u32>("lookback"));

}  // namespace

std::string write_context_json(const MarketContext& context) {
  std::string out;
  out.reserve(estimated_size(context));
  out += R"({"facts":[)";
  for (std::size_t i = 0; i < context.facts.size(); ++i) {
    if (i > 0) out += ',';
    write_fact(context.facts[i], out);
  }
  out += R"(],"symbols":[)";
  for (std::size_t i = 0; i < context.symbols.size(); ++i) {
    if (i > 0) out += ',';
    json::write_json_string(context.symbols[i], out);
  }
  out += R"(],"lookback":)";
  json::write_u64(context.lookback, out);
  out += '}';
  return out;
}

std::expected<MarketContext, JsonError> read_market_context(const json::JsonValue& value) {
  return read::read_record(value, MARKET_CONTEXT);
}

std::expected<std::vector<Fact>, JsonError> read_facts(const json::JsonValue& value) {
  return read::read_list<read::record_reader<FACT>>(value);
}

}  // namespace helmsar
