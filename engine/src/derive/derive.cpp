// Fact derivation for the symbols of a build, split over the worker pool when there are several.
#include "derive/derive.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "derive/rules.hpp"
#include "derive/worker_pool.hpp"

namespace helmsar {

namespace {

// Pieces per worker: enough that one slow symbol does not leave the other workers idle.
inline constexpr std::size_t PIECES_PER_WORKER = 4;

// Derivation work in units of one element a rule visits (a candle of the volatility windows, a
// liquidation, a funding point): a symbol's lookup and result, and each fact's rule and sentence,
// cost about this many such visits.
inline constexpr std::size_t SYMBOL_WORK = 16;
inline constexpr std::size_t FACT_WORK = 24;
// Waking the workers and waiting for the last of them costs tens of microseconds, so a small
// derivation is done sooner by the calling thread alone. Measured on 8 cores with generated feeds
// (all six kinds): 32 symbols at lookback 5 or 50 (6-9k units) ran 0.6-0.8x as fast on the pool,
// 64-128 symbols (11-34k units, 30-100 us alone) broke even, 256 symbols (44-68k units) ran 1.5x
// faster and 512 symbols (89-137k units) 1.2-2.7x faster. The crossover sits near 32k units.
inline constexpr std::size_t POOL_CROSSOVER_WORK = 32768;

// Derives the facts of `snapshot` into `out`, which has room for one per listed kind; how many.
std::uint32_t derive_into(const ContextSpec& spec, const FeedSnapshot& snapshot, Fact* out) {
  std::uint32_t count = 0;
  for (FactKind kind : spec.facts) {
    if (std::optional<Fact> fact = derive_fact(kind, snapshot, spec.lookback)) {
      out[count++] = std::move(*fact);
    }
  }
  return count;
}

// Derives the listed symbols [begin, end) into their own slots. Each slot belongs to one piece,
// so the pieces share nothing they write.
void derive_range(const ContextSpec& spec, const FeedsMap& feeds, std::size_t begin,
                  std::size_t end, DerivedFacts& derived) {
  for (std::size_t i = begin; i < end; ++i) {
    const FeedSnapshot* snapshot = feeds.find(spec.symbols[i]);
    if (snapshot == nullptr) continue;
    derived.count[i] = derive_into(spec, *snapshot, &derived.slots[i * derived.per_symbol]);
    derived.found[i] = 1;
  }
}

DerivedFacts empty_slots(const ContextSpec& spec) {
  const std::size_t n = spec.symbols.size();
  DerivedFacts derived;
  derived.per_symbol = spec.facts.size();
  derived.slots.resize(n * derived.per_symbol);
  derived.count.assign(n, 0);
  derived.found.assign(n, 0);
  return derived;
}

}  // namespace

std::optional<SymbolFacts> derive_symbol_facts(const ContextSpec& spec, const FeedsMap& feeds,
                                               std::string_view symbol) {
  const FeedSnapshot* snapshot = feeds.find(symbol);
  if (snapshot == nullptr) return std::nullopt;
  SymbolFacts result{std::string(symbol), std::vector<Fact>(spec.facts.size())};
  result.facts.resize(derive_into(spec, *snapshot, result.facts.data()));
  return result;
}

DerivedFacts derive_facts_by_symbol(const ContextSpec& spec, const FeedsMap& feeds,
                                    std::size_t split_budget, WorkerPool& pool) {
  const std::size_t n = spec.symbols.size();
  DerivedFacts derived = empty_slots(spec);
  if (n < 2) {
    derive_range(spec, feeds, 0, n, derived);
    return derived;
  }
  // Contiguous pieces, each filling the slots of its own symbols: the result follows the
  // specification's order whichever worker ran which piece.
  const std::size_t pieces =
      std::min(n, std::max<std::size_t>(split_budget, 1) * PIECES_PER_WORKER);
  auto task = [&](std::size_t piece) {
    derive_range(spec, feeds, piece * n / pieces, (piece + 1) * n / pieces, derived);
  };
  pool.run(pieces, task);
  return derived;
}

DerivedFacts derive_facts_on_this_thread(const ContextSpec& spec, const FeedsMap& feeds) {
  DerivedFacts derived = empty_slots(spec);
  derive_range(spec, feeds, 0, spec.symbols.size(), derived);
  return derived;
}

bool derivation_pays_for_pool(const ContextSpec& spec, const FeedsMap& feeds) {
  if (spec.symbols.size() < 2) return false;
  bool volatility = false;
  bool liquidations = false;
  bool funding = false;
  for (FactKind kind : spec.facts) {
    volatility = volatility || kind == FactKind::VolatilitySpike;
    liquidations = liquidations || kind == FactKind::LiquidationCluster;
    funding = funding || kind == FactKind::FundingFlip;
  }
  const std::size_t per_symbol = SYMBOL_WORK + spec.facts.size() * FACT_WORK;
  std::size_t work = 0;
  for (const std::string& symbol : spec.symbols) {
    const FeedSnapshot* snapshot = feeds.find(symbol);
    if (snapshot == nullptr) continue;
    work += per_symbol;
    if (volatility && snapshot->candles.size() >= 2 * std::size_t{spec.lookback}) {
      work += 2 * std::size_t{spec.lookback};
    }
    if (liquidations) work += snapshot->liquidations.size();
    if (funding) work += snapshot->funding.size();
    if (work >= POOL_CROSSOVER_WORK) return true;
  }
  return false;
}

}  // namespace helmsar
