// Building a market context: derive, merge by symbol and rank.
#include "context/build.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "derive/derive.hpp"
#include "derive/worker_pool.hpp"

namespace helmsar {

namespace {

// IEEE 754 totalOrder as a signed integer: flipping the value bits of negatives makes integer
// order match, so +0.0 and -0.0 differ and every NaN has a fixed place.
std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace

std::weak_ordering compare_facts(const Fact& a, const Fact& b) {
  if (auto c = total_order_key(b.magnitude) <=> total_order_key(a.magnitude); c != 0) return c;
  if (auto c = a.kind <=> b.kind; c != 0) return c;
  // std::string compares through char_traits<char>, which orders bytes as unsigned values.
  if (auto c = a.symbol.compare(b.symbol); c != 0) {
    return c < 0 ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  return a.ts <=> b.ts;
}

std::expected<MarketContext, EngineError> build_market_context(const Engine& engine,
                                                               const FeedsMap& feeds) {
  const ContextSpec& spec = engine.spec;
  if (auto valid = validate_spec(spec); !valid) return std::unexpected(std::move(valid.error()));

  // Without a pool (its threads or its memory could not be had) this thread derives alone.
  WorkerPool* pool = WorkerPool::process_pool();
  std::vector<SymbolFacts> derived =
      pool != nullptr ? derive_facts_by_symbol(spec, feeds, pool->worker_count(), *pool)
                      : derive_facts_on_this_thread(spec, feeds);

  // A symbol listed twice was derived twice from the same snapshot; keep one list for it.
  std::map<std::string, std::vector<Fact>> merged;
  for (SymbolFacts& entry : derived) {
    merged.insert_or_assign(std::move(entry.symbol), std::move(entry.facts));
  }

  MarketContext context;
  std::size_t fact_count = 0;
  for (const auto& [symbol, facts] : merged) fact_count += facts.size();
  context.facts.reserve(fact_count);
  context.symbols.reserve(merged.size());
  for (auto& [symbol, facts] : merged) {
    std::move(facts.begin(), facts.end(), std::back_inserter(context.facts));
    context.symbols.push_back(symbol);
  }
  // Stable, so facts that tie keep the byte order of the feed keys they came from.
  std::stable_sort(context.facts.begin(), context.facts.end(),
                   [](const Fact& a, const Fact& b) { return compare_facts(a, b) < 0; });
  context.lookback = spec.lookback;
  return context;
}

}  // namespace helmsar

// libstdc++ 12's stable_sort calls its own deprecated get_temporary_buffer. Clang instantiates it
// once the whole file is read and reports it then, so the warning is off from here to the end.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#endif
