// Funding, open-interest and liquidation records of a feed snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace helmsar {

// Read from JSON as an object with "ts" and "rate" or as an array of them; the defaulted equality
// compares each field, so a NaN rate never equals itself.
struct FundingPoint {
  std::int64_t ts;
  double rate;

  friend bool operator==(const FundingPoint&, const FundingPoint&) = default;
};

struct OiPoint {
  std::int64_t ts;
  double oi;

  friend bool operator==(const OiPoint&, const OiPoint&) = default;
};

// The enumerators pair in order with SIDE_JSON_NAMES: Long with "long", Short with "short".
enum class Side : std::uint8_t { Long, Short };

inline constexpr std::array<std::string_view, 2> SIDE_JSON_NAMES = {"long", "short"};

// Its side goes through read_side, which accepts a string or a one-member object whose value is
// null.
struct Liquidation {
  std::int64_t ts;
  Side side;
  double price;
  double qty;

  friend bool operator==(const Liquidation&, const Liquidation&) = default;
};

}  // namespace helmsar
