// Keyword matching of questions and the tool calls that answer them.
#include "query/query.hpp"

#include <algorithm>
#include <bitset>
#include <memory>
#include <utility>

#include "query/lower_case.hpp"

namespace helmsar {
namespace {

using KindSet = std::bitset<FACT_KIND_COUNT>;

// Gives a kind's enumerator value, which is the bit index in a KindSet and the first sort key of
// AnswerPair.
std::size_t kind_index(FactKind kind) {
  return static_cast<std::size_t>(kind);
}

// Lowers the question so that the lower-case ASCII keywords match it in any case. Each keyword is
// a plain substring search, so "SELLING" matches "sell", and "orderbook" matches both "orderbook"
// and "book". The kinds of every matching row are united.
KindSet requested_kinds(std::string_view question) {
  const std::string lowered = lower_case_utf8(question);
  const std::string_view text(lowered);
  KindSet kinds;
  for (const QueryKeyword& row : QUERY_KEYWORDS) {
    if (text.find(row.keyword) == std::string_view::npos) continue;
    for (FactKind kind : row.kinds()) kinds.set(kind_index(kind));
  }
  // A question with no keyword asks for every kind, so each fact passes the filter below.
  if (kinds.none()) kinds.set();
  return kinds;
}

// Symbols stay views into the facts until the calls are built, so sorting moves no texts.
struct AnswerPair {
  FactKind kind;
  std::string_view symbol;

  // string_view compares through char_traits<char>, i.e. as unsigned bytes, a prefix first.
  friend auto operator<=>(const AnswerPair& a, const AnswerPair& b) {
    // Orders by the kind's enumerator value first; the symbol only breaks ties within one kind.
    if (a.kind != b.kind) return kind_index(a.kind) <=> kind_index(b.kind);
    return a.symbol <=> b.symbol;
  }
  friend bool operator==(const AnswerPair&, const AnswerPair&) = default;
};

}  // namespace

std::vector<ToolCall> query_tool_calls(std::string_view question, std::span<const Fact> facts) {
  // No facts means no calls, and the question is not even lowered.
  if (facts.empty()) return {};
  const KindSet kinds = requested_kinds(question);

  std::vector<AnswerPair> pairs;
  // The number of facts is an upper bound, since the filter and the duplicate removal only shrink
  // the list.
  pairs.reserve(facts.size());
  for (const Fact& fact : facts) {
    if (kinds.test(kind_index(fact.kind))) pairs.push_back({fact.kind, fact.symbol});
  }
  // Sorting makes equal (kind, symbol) pairs adjacent, so unique drops every repeat; == compares
  // the same two fields as <=>.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::vector<ToolCall> calls;
  calls.reserve(pairs.size());
  for (const AnswerPair& pair : pairs) {
    // The symbol becomes an owned string only here, once per distinct pair.
    calls.push_back(ToolCall{std::string(GET_FACT_TOOL), std::string(pair.symbol), pair.kind});
  }
  return calls;
}

json::JsonValue tool_calls_to_json_value(const std::vector<ToolCall>& calls, json::Arena& arena) {
  // Each call has the three members "kind", "symbol" and "tool".
  static constexpr std::size_t MEMBERS_PER_CALL = 3;
  json::JsonValue* elements = arena.allocate_array<json::JsonValue>(calls.size());
  json::JsonMember* members =
      arena.allocate_array<json::JsonMember>(calls.size() * MEMBERS_PER_CALL);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const ToolCall& call = calls[i];
    // Call i owns members 3i to 3i+2, so call 2 writes slots 6, 7 and 8.
    json::JsonMember* m = members + i * MEMBERS_PER_CALL;
    // Written straight in key byte order, so the object needs no sorting pass.
    std::construct_at(m, json::JsonValue::short_string("kind"),
                      json::JsonValue::short_string(fact_kind_json_name(call.kind)));
    std::construct_at(m + 1, json::JsonValue::short_string("symbol"),
                      json::JsonValue::string(call.symbol, arena));
    std::construct_at(m + 2, json::JsonValue::short_string("tool"),
                      json::JsonValue::string(call.tool, arena));
    // The object spans exactly this call's three members.
    std::construct_at(elements + i, json::JsonValue::object(m, MEMBERS_PER_CALL, arena));
  }
  return json::JsonValue::array(elements, calls.size(), arena);
}

}  // namespace helmsar
