// Fact derivation for the symbols of a build, split over the worker pool when there are several.
#include "derive/derive.hpp"

#include <algorithm>
#include <iterator>

#include "derive/rules.hpp"
#include "derive/worker_pool.hpp"

namespace helmsar {

namespace {

// Pieces per worker: enough that one slow symbol does not leave the other workers idle.
inline constexpr std::size_t PIECES_PER_WORKER = 4;

void derive_range(const ContextSpec& spec, const FeedsMap& feeds, std::size_t begin,
                  std::size_t end, std::vector<SymbolFacts>& out) {
  for (std::size_t i = begin; i < end; ++i) {
    if (std::optional<SymbolFacts> facts = derive_symbol_facts(spec, feeds, spec.symbols[i])) {
      out.push_back(std::move(*facts));
    }
  }
}

}  // namespace

std::optional<SymbolFacts> derive_symbol_facts(const ContextSpec& spec, const FeedsMap& feeds,
                                               std::string_view symbol) {
  const FeedSnapshot* snapshot = feeds.find(symbol);
  if (snapshot == nullptr) return std::nullopt;
  SymbolFacts result{std::string(symbol), {}};
  result.facts.reserve(spec.facts.size());
  for (FactKind kind : spec.facts) {
    if (std::optional<Fact> fact = derive_fact(kind, *snapshot, spec.lookback)) {
      result.facts.push_back(std::move(*fact));
    }
  }
  return result;
}

std::vector<SymbolFacts> derive_facts_by_symbol(const ContextSpec& spec, const FeedsMap& feeds,
                                                std::size_t split_budget, WorkerPool& pool) {
  const std::size_t n = spec.symbols.size();
  std::vector<SymbolFacts> results;
  if (n < 2) {
    derive_range(spec, feeds, 0, n, results);
    return results;
  }
  // Contiguous pieces, each filling its own list, joined in piece order: the result follows the
  // specification's order whichever worker ran which piece.
  const std::size_t pieces =
      std::min(n, std::max<std::size_t>(split_budget, 1) * PIECES_PER_WORKER);
  std::vector<std::vector<SymbolFacts>> piece_results(pieces);
  auto task = [&](std::size_t piece) {
    derive_range(spec, feeds, piece * n / pieces, (piece + 1) * n / pieces, piece_results[piece]);
  };
  pool.run(pieces, task);
  std::size_t total = 0;
  for (const auto& part : piece_results) total += part.size();
  results.reserve(total);
  for (auto& part : piece_results) {
    std::move(part.begin(), part.end(), std::back_inserter(results));
  }
  return results;
}

std::vector<SymbolFacts> derive_facts_on_this_thread(const ContextSpec& spec,
                                                     const FeedsMap& feeds) {
  std::vector<SymbolFacts> results;
  derive_range(spec, feeds, 0, spec.symbols.size(), results);
  return results;
}

}  // namespace helmsar
