// Fact and MarketContext: the result of a build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helmsar/fact_kind.hpp"

namespace helmsar {

struct Fact {
  FactKind kind;
  std::string symbol;
  double value;
  double magnitude;
  std::int64_t ts;
  std::string human;
};

struct MarketContext {
  std::vector<Fact> facts;
  std::vector<std::string> symbols;
  std::uint32_t lookback = 0;
};

}  // namespace helmsar
