// Fact derivation for the symbols of a build, split over the worker pool when there are several.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/feed_snapshot.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar/market_context.hpp"

namespace helmsar {

class WorkerPool;

/// The facts of one listed symbol that has a snapshot: at most one per kind, in the order of the
/// specification's kinds. `symbol` is the listed text, which is also the feeds key.
struct SymbolFacts {
  std::string symbol;
  std::vector<Fact> facts;
};

/// Derives one symbol; none when the feeds hold no snapshot under exactly that key.
[[nodiscard]] std::optional<SymbolFacts> derive_symbol_facts(const ContextSpec& spec,
                                                             const FeedsMap& feeds,
                                                             std::string_view symbol);

/// The facts of every entry of spec.symbols (repeats included), in one list: listed symbol i
/// owns the slots from i * per_symbol, per_symbol being the number of listed kinds, and fills
/// the first count[i] of them in the order of the kinds; found[i] tells whether it had a
/// snapshot. One list instead of one per symbol lets the ranking put the facts in order where
/// they are, and the pieces of a parallel derivation write apart without allocating per symbol.
struct DerivedFacts {
  std::size_t per_symbol = 0;
  std::vector<Fact> slots;
  std::vector<std::uint32_t> count;
  std::vector<unsigned char> found;
};

/// Derives every entry of spec.symbols that has a snapshot. Two or more symbols are cut into
/// about split_budget * 4 contiguous pieces run by the pool's workers while this thread waits; a
/// single symbol is derived on this thread. A piece that runs out of memory makes this call throw
/// std::bad_alloc on this thread, once every piece has ended.
[[nodiscard]] DerivedFacts derive_facts_by_symbol(const ContextSpec& spec, const FeedsMap& feeds,
                                                  std::size_t split_budget, WorkerPool& pool);

/// The same, every symbol on this thread: the road of a build that has no pool, or whose
/// derivation is too small to pay for waking it.
[[nodiscard]] DerivedFacts derive_facts_on_this_thread(const ContextSpec& spec,
                                                       const FeedsMap& feeds);

/// Whether deriving spec.symbols from these feeds is enough work that the pool's workers finish it
/// sooner than this thread alone, waking them included. Never for fewer than two symbols.
[[nodiscard]] bool derivation_pays_for_pool(const ContextSpec& spec, const FeedsMap& feeds);

}  // namespace helmsar
