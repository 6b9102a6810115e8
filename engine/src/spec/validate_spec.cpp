// The checks a specification must pass before it is installed or built from.
#include <array>

#include "helmsar/context_spec.hpp"

namespace helmsar {

std::expected<void, EngineError> validate_spec(const ContextSpec& spec) {
  if (spec.symbols.empty()) return std::unexpected(bad_spec(BadSpecReason::NoSymbols));
  if (spec.lookback == 0) return std::unexpected(bad_spec(BadSpecReason::ZeroLookback));
  if (spec.facts.empty()) return std::unexpected(bad_spec(BadSpecReason::NoFactKinds));
  std::array<bool, FACT_KIND_COUNT> seen{};
  for (FactKind kind : spec.facts) {
    auto index = static_cast<std::size_t>(kind);
    if (seen[index]) {
      return std::unexpected(
          bad_spec(BadSpecReason::DuplicateFactKind, FACT_KIND_VARIANT_NAMES[index]));
    }
    seen[index] = true;
  }
  return {};
}

}  // namespace helmsar
