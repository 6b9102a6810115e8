// The six fact rules. Stored numbers are rounded to 8 decimals; sentences show the unrounded ones.
#include "derive/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "derive/round.hpp"
#include "derive/sentence_format.hpp"
#include "derive/window_std_dev.hpp"
#include "helmsar_support/invariant.hpp"

namespace helmsar {

namespace {

// Builds the fact under the snapshot's own symbol, rounding both the signed value and the
// magnitude to the 1e-8 grid; the sentence passed in keeps the unrounded numbers, so they can
// differ in the last places.
Fact make_fact(FactKind kind, const FeedSnapshot& snapshot, double value, double magnitude,
               std::int64_t ts, std::string human) {
  return Fact{kind, snapshot.symbol, round_to_8_decimals(value), round_to_8_decimals(magnitude),
              ts,   std::move(human)};
}

// Writes n in plain decimal with no locale, used for the bar count in price-move sentences.
void append_unsigned(std::string& out, std::uint64_t n) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;  // 24 bytes always hold a 64-bit decimal
  out.append(buffer, end);
}

// "{symbol} {word} " — every sentence opens with the snapshot's own symbol.
std::string sentence_start(const FeedSnapshot& snapshot, std::string_view rest) {
  std::string s;
  // The extra 48 bytes leave room for the number and closing words appended later, so most
  // sentences allocate once.
  s.reserve(snapshot.symbol.size() + rest.size() + 48);
  s.append(snapshot.symbol);
  s.append(rest);
  return s;
}

}  // namespace

// Compares the last close with the oldest close in a window of min(candle count, lookback)
// candles; with closes 100, 101, 102 and lookback 5 the window is 3, the change is +2%, and the
// sentence reads "+2.00".
std::optional<Fact> derive_price_move(const FeedSnapshot& snapshot, std::uint32_t lookback) {
  const std::vector<Candle>& candles = snapshot.candles;
  const std::size_t n = candles.size();
  const std::size_t window = std::min<std::size_t>(n, lookback);
  // Fewer than two candles, or a lookback of 0 or 1, leaves nothing to compare.
  if (window < 2) return std::nullopt;
  const double first = candles[n - window].close;
  // A zero first close would divide by zero, so no fact is made.
  if (first == 0.0) return std::nullopt;
  const double change = (candles[n - 1].close / first - 1.0) * 100.0;
  // The threshold is inclusive: a move of exactly 1% is reported. A NaN or infinite change is
  // dropped.
  if (!std::isfinite(change) || std::fabs(change) < PRICE_MOVE_MIN_PERCENT) return std::nullopt;
  std::string human = sentence_start(snapshot, change > 0.0 ? " rose " : " dropped ");
  append_fixed(human, change, 2, SignStyle::Always);
  human.append("% over the last ");
  append_unsigned(human, lookback);
  human.append(" bars.");
  return make_fact(FactKind::PriceMove, snapshot, change, std::fabs(change), candles[n - 1].ts,
                   std::move(human));
}

// The lookback is not used here; the book is read as it stands at its own timestamp.
std::optional<Fact> derive_orderbook_imbalance(const FeedSnapshot& snapshot, std::uint32_t) {
  if (!snapshot.orderbook) return std::nullopt;
  const OrderbookL2& book = *snapshot.orderbook;
  const auto depth_sum = [](const std::vector<PriceLevel>& levels) {
    double sum = -0.0;
    // Only the first ORDERBOOK_DEPTH levels of each side count, in the order they are stored.
    const std::size_t count = std::min(levels.size(), ORDERBOOK_DEPTH);
    for (std::size_t i = 0; i < count; ++i) sum += levels[i].qty;
    return sum;
  };
  const double bid = depth_sum(book.bids);
  const double ask = depth_sum(book.asks);
  const double total = bid + ask;
  // This catches an empty book and zero quantities on both sides, either of which would make the
  // ratio below undefined.
  if (total <= 0.0) return std::nullopt;
  // Bid 6 and ask 2 give (6 - 2) / 8 = 0.5, reported bid-heavy as "+0.50"; ask-heavy books give a
  // negative value.
  const double imbalance = (bid - ask) / total;
  if (!std::isfinite(imbalance) || std::fabs(imbalance) < ORDERBOOK_IMBALANCE_MIN) {
    return std::nullopt;
  }
  std::string human =
      sentence_start(snapshot, imbalance > 0.0 ? " order book is bid-heavy (imbalance "
                                               : " order book is ask-heavy (imbalance ");
  append_fixed(human, imbalance, 2, SignStyle::Always);
  human.append(").");
  return make_fact(FactKind::OrderbookImbalance, snapshot, imbalance, std::fabs(imbalance), book.ts,
                   std::move(human));
}

std::optional<Fact> derive_liquidation_cluster(const FeedSnapshot& snapshot, std::uint32_t) {
  const std::vector<Liquidation>& liquidations = snapshot.liquidations;
  if (liquidations.empty()) return std::nullopt;
  double long_notional = 0.0;
  double short_notional = 0.0;
  // The fact carries the latest timestamp among all liquidations, not the first one's.
  std::int64_t ts = liquidations.front().ts;
  for (const Liquidation& liq : liquidations) {
    const double notional = liq.price * liq.qty;
    switch (liq.side) {
      case Side::Long:
        long_notional += notional;
        break;
      case Side::Short:
        short_notional += notional;
        break;
    }
    ts = std::max(ts, liq.ts);
  }
  const double total = long_notional + short_notional;
  const double net = long_notional - short_notional;
  // The stored value is the net notional (positive when longs dominate) and the magnitude is the
  // total, which must reach LIQUIDATION_MIN_NOTIONAL.
  if (total < LIQUIDATION_MIN_NOTIONAL || !std::isfinite(net) || !std::isfinite(total)) {
    return std::nullopt;
  }
  std::string human = sentence_start(snapshot, " saw ");
  append_fixed(human, total, 2, SignStyle::MinusOnly);
  // Equal long and short totals are labelled long-dominated.
  human.append(long_notional >= short_notional ? " notional liquidated (long-dominated)."
                                               : " notional liquidated (short-dominated).");
  return make_fact(FactKind::LiquidationCluster, snapshot, net, total, ts, std::move(human));
}

std::optional<Fact> derive_funding_flip(const FeedSnapshot& snapshot, std::uint32_t) {
  const std::vector<FundingPoint>& funding = snapshot.funding;
  if (funding.size() < 2) return std::nullopt;
  // The latest sign change wins; a zero rate, an underflowing product or a NaN is no change.
  std::size_t flip = 0;
  for (std::size_t i = 1; i < funding.size(); ++i) {
    // With rates 0.01, -0.02, 0.03 both steps flip, so flip ends at 2: current is 0.03, delta is
    // 0.05, and the sentence shows "+0.0300".
    if (funding[i - 1].rate * funding[i].rate < 0.0) flip = i;
  }
  // The loop starts at 1, so a zero index can only mean that no flip was found.
  if (flip == 0) return std::nullopt;
  const double current = funding[flip].rate;
  const double delta = current - funding[flip - 1].rate;
  // Non-finite rates would otherwise reach the stored value or the magnitude.
  if (!std::isfinite(current) || !std::isfinite(delta)) return std::nullopt;
  std::string human = sentence_start(snapshot, current > 0.0 ? " funding flipped to positive ("
                                                             : " funding flipped to negative (");
  append_fixed(human, current, 4, SignStyle::Always);
  human.append(").");
  return make_fact(FactKind::FundingFlip, snapshot, current, std::fabs(delta), funding[flip].ts,
                   std::move(human));
}

// Spans the whole open-interest series from first to last point, whatever the lookback.
std::optional<Fact> derive_oi_change(const FeedSnapshot& snapshot, std::uint32_t) {
  const std::vector<OiPoint>& points = snapshot.open_interest;
  if (points.size() < 2) return std::nullopt;
  const double first = points.front().oi;
  if (first == 0.0) return std::nullopt;
  const double change = (points.back().oi / first - 1.0) * 100.0;
  if (!std::isfinite(change) || std::fabs(change) < OI_CHANGE_MIN_PERCENT) return std::nullopt;
  std::string human =
      sentence_start(snapshot, change > 0.0 ? " open interest rose " : " open interest fell ");
  append_fixed(human, change, 2, SignStyle::Always);
  human.append("% over the window.");
  return make_fact(FactKind::OiChange, snapshot, change, std::fabs(change), points.back().ts,
                   std::move(human));
}

std::optional<Fact> derive_volatility_spike(const FeedSnapshot& snapshot, std::uint32_t lookback) {
  const std::span<const Candle> candles(snapshot.candles);
  // Widening to 64 bits keeps 2 * period from overflowing for large lookbacks.
  const std::uint64_t period = lookback;
  // The baseline window sits just before the recent one, so the two never overlap and a calm
  // stretch followed by a wild one can actually show as a spike.
  if (candles.size() < 2 * period) return std::nullopt;
  // With lookback 20 and 50 candles, the recent window is candles 30–49 and the baseline is 10–29.
  const std::size_t recent_begin = candles.size() - period;
  const std::optional<double> recent = window_std_dev(candles.subspan(recent_begin), period);
  if (!recent) return std::nullopt;
  const std::optional<double> baseline =
      window_std_dev(candles.subspan(recent_begin - period, period), period);
  // A flat baseline would make the ratio divide by zero, so no fact is made.
  if (!baseline || *baseline <= 0.0) return std::nullopt;
  const double ratio = *recent / *baseline;
  if (ratio < VOLATILITY_SPIKE_MIN_RATIO || !std::isfinite(ratio)) return std::nullopt;
  std::string human = sentence_start(snapshot, " volatility spiked to ");
  append_fixed(human, ratio, 2, SignStyle::MinusOnly);
  human.append("x its baseline.");
  // The ratio serves as both value and magnitude, since it is never negative.
  return make_fact(FactKind::VolatilitySpike, snapshot, ratio, ratio, candles.back().ts,
                   std::move(human));
}

std::optional<Fact> derive_fact(FactKind kind, const FeedSnapshot& snapshot,
                                std::uint32_t lookback) {
  // Every rule receives the lookback, but only price move and volatility spike read it.
  switch (kind) {
    case FactKind::PriceMove:
      return derive_price_move(snapshot, lookback);
    case FactKind::OrderbookImbalance:
      return derive_orderbook_imbalance(snapshot, lookback);
    case FactKind::LiquidationCluster:
      return derive_liquidation_cluster(snapshot, lookback);
    case FactKind::FundingFlip:
      return derive_funding_flip(snapshot, lookback);
    case FactKind::OiChange:
      return derive_oi_change(snapshot, lookback);
    case FactKind::VolatilitySpike:
      return derive_volatility_spike(snapshot, lookback);
  }
  // Reached only for a value outside the six listed kinds.
  helmsar_support::die_with_message("unknown fact kind");
}

}  // namespace helmsar
