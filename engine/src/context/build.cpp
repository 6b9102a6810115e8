// Building a market context: derive, merge by symbol and rank.
#include "context/build.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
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

// What the ranking sorts instead of the facts themselves: a fact moves once, into its place.
// `seq` is the fact's place in symbol order, the last tie-break, so the unstable sort gives
// the order a stable one would.
struct RankEntry {
  std::int64_t magnitude_key;
  Fact* fact;
  std::uint32_t seq;
  FactKind kind;
};

bool ranks_before(const RankEntry& a, const RankEntry& b) {
  if (a.magnitude_key != b.magnitude_key) return a.magnitude_key > b.magnitude_key;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (const int c = a.fact->symbol.compare(b.fact->symbol); c != 0) return c < 0;
  if (a.fact->ts != b.fact->ts) return a.fact->ts < b.fact->ts;
  return a.seq < b.seq;
}

// The listed symbols that had a snapshot, in byte order, each symbol once. A symbol listed twice
// was derived twice from the same snapshot; its later entry is the one kept.
std::vector<std::uint32_t> merge_by_symbol(const std::vector<std::string>& symbols,
                                           const std::vector<unsigned char>& found) {
  std::vector<std::uint32_t> order;
  order.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (found[i] != 0) order.push_back(static_cast<std::uint32_t>(i));
  }
  std::sort(order.begin(), order.end(), [&symbols](std::uint32_t a, std::uint32_t b) {
    if (const int c = symbols[a].compare(symbols[b]); c != 0) return c < 0;
    return a < b;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const bool repeated_later = i + 1 < order.size() && symbols[order[i]] == symbols[order[i + 1]];
    if (!repeated_later) order[kept++] = order[i];
  }
  order.resize(kept);
  return order;
}

// Moves facts[from[j]] to place j for every j, in place: the facts move once each (a swap)
// instead of into a second list as long as the first.
void permute_to_front(std::vector<Fact>& facts, const std::vector<std::uint32_t>& from) {
  std::vector<std::uint32_t> now_at(facts.size());    // where the fact first at p is now
  std::vector<std::uint32_t> first_at(facts.size());  // where the fact now at q was first
  std::iota(now_at.begin(), now_at.end(), std::uint32_t{0});
  std::iota(first_at.begin(), first_at.end(), std::uint32_t{0});
  for (std::size_t j = 0; j < from.size(); ++j) {
    const std::uint32_t q = now_at[from[j]];
    if (q == j) continue;
    std::swap(facts[j], facts[q]);
    const std::uint32_t displaced = first_at[j];
    now_at[displaced] = q;
    first_at[q] = displaced;
    now_at[from[j]] = static_cast<std::uint32_t>(j);
    first_at[j] = from[j];
  }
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

  // Without a pool (its threads or its memory could not be had) this thread derives alone, and
  // so does it when the derivation is too small to pay for waking the workers.
  WorkerPool* pool = WorkerPool::process_pool();
  // One worker would only derive what this thread does, after a hand-off.
  DerivedFacts derived =
      pool != nullptr && pool->worker_count() >= 2 && derivation_pays_for_pool(spec, feeds)
          ? derive_facts_by_symbol(spec, feeds, pool->worker_count(), *pool)
          : derive_facts_on_this_thread(spec, feeds);

  const std::vector<std::uint32_t> merged = merge_by_symbol(spec.symbols, derived.found);
  std::size_t fact_count = 0;
  for (std::uint32_t i : merged) fact_count += derived.count[i];
  std::vector<RankEntry> ranking;
  ranking.reserve(fact_count);
  MarketContext context;
  context.symbols.reserve(merged.size());
  for (std::uint32_t i : merged) {
    Fact* const first = derived.slots.data() + std::size_t{i} * derived.per_symbol;
    for (Fact* fact = first; fact != first + derived.count[i]; ++fact) {
      ranking.push_back({total_order_key(fact->magnitude), fact,
                         static_cast<std::uint32_t>(ranking.size()), fact->kind});
    }
    context.symbols.push_back(spec.symbols[i]);
  }
  // Facts that tie keep the byte order of the feed keys they came from.
  std::sort(ranking.begin(), ranking.end(), ranks_before);
  std::vector<std::uint32_t> from;
  from.reserve(fact_count);
  for (const RankEntry& entry : ranking) {
    from.push_back(static_cast<std::uint32_t>(entry.fact - derived.slots.data()));
  }
  std::vector<RankEntry>().swap(ranking);
  permute_to_front(derived.slots, from);
  derived.slots.resize(fact_count);
  // The stored context keeps this list; slots of kinds that found nothing are not kept with it.
  if (fact_count < derived.slots.capacity() / 2) derived.slots.shrink_to_fit();
  context.facts = std::move(derived.slots);
  context.lookback = spec.lookback;
  return context;
}

}  // namespace helmsar
