// Tests of StdDev and the indicator error texts: construction checks, update sequences, bit-exact
// agreement with a literal model, no allocation after construction, and numerical quality.
#include "indicators/std_dev.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Counts heap allocations made while `g_counting` is set, to show that updates never allocate.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_largest_allocation{0};
}  // namespace

void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size > g_largest_allocation.load(std::memory_order_relaxed)) {
      g_largest_allocation.store(size, std::memory_order_relaxed);
    }
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined, GCC sees free() meet a pointer from operator new and warns.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace indicators {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double TWO_POW_M51 = 0x1p-51;
constexpr double TWO_POW_M52 = 0x1p-52;
constexpr std::string_view TOO_LARGE =
    "invalid period: period exceeds the maximum supported window length (see MAX_PERIOD)";

std::optional<double> feed(StdDev& sd, double close) {
  const Candle candle{0, close, close, close, close, 1.0};
  return std_dev_update(sd, IndicatorInput{&candle});
}

StdDev make(double period) {
  auto built = std_dev_new(period);
  if (!built) {
    ADD_FAILURE() << "std_dev_new(" << period << ") failed: " << built.error().message;
    std::abort();
  }
  return *std::move(built);
}

// ---- Error texts ----

TEST(IndicatorError, EveryKindWritesItsText) {
  struct Case {
    IndicatorErrorKind kind;
    std::string_view expected;
  };
  const Case kCases[] = {
      {IndicatorErrorKind::ZeroPeriod, "period must be greater than zero"},
      {IndicatorErrorKind::InvalidPeriod, "invalid period: D"},
      {IndicatorErrorKind::NonFiniteInput, "input value must be finite (got NaN or infinity)"},
      {IndicatorErrorKind::InvalidCandle, "invalid candle: D"},
      {IndicatorErrorKind::InvalidTick, "invalid tick: D"},
      {IndicatorErrorKind::ZeroMultiplier, "multiplier must be greater than zero"},
      {IndicatorErrorKind::InvalidOrderBook, "invalid order book: D"},
      {IndicatorErrorKind::InvalidTrade, "invalid trade: D"},
      {IndicatorErrorKind::InvalidDerivativesTick, "invalid derivatives tick: D"},
      {IndicatorErrorKind::InvalidCrossSection, "invalid cross-section: D"},
      {IndicatorErrorKind::InvalidParameter, "invalid parameter: D"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.expected));
    // The sink is appended to, never overwritten.
    std::string sink = "> ";
    ASSERT_TRUE(format_indicator_error(IndicatorError{c.kind, "D"}, sink));
    EXPECT_EQ(sink, "> " + std::string(c.expected));
  }
}

TEST(IndicatorError, KindsKeepTheirOrder) {
  EXPECT_EQ(static_cast<int>(IndicatorErrorKind::ZeroPeriod), 0);
  EXPECT_EQ(static_cast<int>(IndicatorErrorKind::NonFiniteInput), 2);
  EXPECT_EQ(static_cast<int>(IndicatorErrorKind::InvalidParameter), 10);
}

// ---- Construction ----

TEST(StdDevNew, RejectsBadPeriodsWithTheirTexts) {
  struct Case {
    double period;
    std::string_view message;
  };
  const Case kCases[] = {
      {NaN, "parameter #0 must be finite"},
      {INF, "parameter #0 must be finite"},
      {-INF, "parameter #0 must be finite"},
      {-3.0, "parameter #0 must be a positive integer, got -3"},
      {0.5, "parameter #0 must be a positive integer, got 0.5"},
      {0.0, "parameter #0 must be a positive integer, got 0"},
      {-0.0, "parameter #0 must be a positive integer, got -0"},
      {-2.5e-7, "parameter #0 must be a positive integer, got -0.00000025"},
      {-1e20, "parameter #0 must be a positive integer, got -100000000000000000000"},
      // Farther than 2^-52 from 3.
      {3.0 + TWO_POW_M51, "parameter #0 must be a positive integer, got 3.0000000000000004"},
      // Just below 3 truncates to 2, far from it.
      {3.0 - TWO_POW_M51, "parameter #0 must be a positive integer, got 2.9999999999999996"},
      // Within 2^-52 of zero: passes the integer check, then truncates to zero.
      {1e-17, "period must be greater than zero"},
      {TWO_POW_M52, "period must be greater than zero"},
      {5e-324, "period must be greater than zero"},
      {16777217.0, TOO_LARGE},
      {1e19, TOO_LARGE},
      // Beyond 2^64: the conversion saturates instead of wrapping to a small period.
      {18446744073709551616.0 + 16.0 * 4096.0, TOO_LARGE},
      {1e300, TOO_LARGE},
      {std::numeric_limits<double>::max(), TOO_LARGE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.message));
    const auto built = std_dev_new(c.period);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().indicator, "StdDev");
    EXPECT_EQ(built.error().message, c.message);
  }
}

TEST(StdDevNew, AcceptsWholePeriodsUpToTheMaximum) {
  struct Case {
    double period;
    std::uint64_t expected;
  };
  const Case kCases[] = {
      {1.0, 1}, {1.0 + TWO_POW_M52, 1}, {20.0, 20}, {10000.0, 10000}, {16777216.0, MAX_PERIOD},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    const auto built = std_dev_new(c.period);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    EXPECT_EQ(built->period(), c.expected);
    EXPECT_EQ(built->size(), 0u);
    EXPECT_EQ(built->last_value(), std::nullopt);
  }
}

// ---- Updates ----

TEST(StdDevUpdate, Sequences) {
  struct Case {
    const char* name;
    double period;
    std::vector<double> closes;
    std::vector<std::optional<double>> expected;
  };
  const std::optional<double> none;
  const Case kCases[] = {
      {"period 2 slides", 2, {1, 3, 5}, {none, 1.0, 1.0}},
      {"NaN is neither counted nor kept", 2, {1, NaN, 3}, {none, none, 1.0}},
      {"infinities are skipped too", 2, {INF, 1, -INF, 3}, {none, none, none, 1.0}},
      {"period 3 gives the population value", 3, {2, 4, 9}, {none, none, std::sqrt(26.0 / 3.0)}},
      {"period 1 is always zero", 1, {5, -7, 1e300, 0.1}, {0.0, 0.0, 0.0, 0.0}},
      {"non-finite into a full window", 2, {1, 3, NaN, INF, 7}, {none, 1.0, none, none, 2.0}},
      {"constant values", 4, {0.1, 0.1, 0.1, 0.1, 0.1}, {none, none, none, 0.0, 0.0}},
      {"negative and positive", 2, {-1, 1, -1}, {none, 1.0, 1.0}},
      // The squared deviations overflow while their sum does not: +infinity.
      {"overflowing squares", 2, {1e200, -1e200}, {none, INF}},
      // The mean itself overflows: the variance is NaN and is clamped to 0.
      {"overflowing mean", 2, {1.7e308, 1.7e308}, {none, 0.0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.closes.size(), c.expected.size());
    StdDev sd = make(c.period);
    for (std::size_t i = 0; i < c.closes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(feed(sd, c.closes[i]), c.expected[i]);
    }
  }
}

TEST(StdDevUpdate, NonFiniteInFullWindowKeepsLastValue) {
  StdDev sd = make(3);
  for (double x : {1.0, 2.0, 4.0}) (void)feed(sd, x);
  const std::optional<double> before = sd.last_value();
  ASSERT_TRUE(before.has_value());
  for (double x : {NaN, INF, -INF}) {
    EXPECT_EQ(feed(sd, x), std::nullopt);
    EXPECT_EQ(sd.last_value(), before);
    EXPECT_EQ(sd.size(), 3u);
  }
}

TEST(StdDevUpdate, NullCandleIsSkipped) {
  StdDev sd = make(2);
  (void)feed(sd, 1.0);
  EXPECT_EQ(std_dev_update(sd, IndicatorInput{nullptr}), std::nullopt);
  EXPECT_EQ(sd.size(), 1u);
  EXPECT_EQ(feed(sd, 3.0), 1.0);
}

// A random walk far from zero, where the order of every addition shows in the low bits.
std::vector<double> random_walk(std::size_t count, double start, double step, std::uint64_t seed) {
  std::mt19937_64 bits(seed);
  std::vector<double> out;
  out.reserve(count);
  double x = start;
  for (std::size_t i = 0; i < count; ++i) {
    x += (bits() & 1) != 0 ? step : -step;
    out.push_back(x);
  }
  return out;
}

// The update rule written out with a plain vector as the window (oldest at the front), to pin
// down the order of every operation bit for bit, re-anchoring schedule included.
class LiteralModel {
 public:
  explicit LiteralModel(std::size_t period) : period_(period) {}

  std::optional<double> update(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    if (window_.size() == period_) {
      const double d = window_.front() - anchor_;
      sum_dev_ = sum_dev_ - d;
      sum_sq_dev_ = sum_sq_dev_ - d * d;
      window_.erase(window_.begin());
    }
    window_.push_back(x);
    if (!has_anchor_) {
      anchor_ = x;
      has_anchor_ = true;
    }
    const double d = x - anchor_;
    sum_dev_ = sum_dev_ + d;
    sum_sq_dev_ = sum_sq_dev_ + d * d;
    if (++since_ >= period_) {
      double total = 0.0;
      for (double w : window_) total = total + w;
      const double mean = total / static_cast<double>(window_.size());
      anchor_ = mean;
      sum_dev_ = 0.0;
      sum_sq_dev_ = 0.0;
      for (double w : window_) {
        sum_dev_ = sum_dev_ + (w - mean);
        sum_sq_dev_ = sum_sq_dev_ + (w - mean) * (w - mean);
      }
      since_ = 0;
    }
    if (window_.size() < period_) return std::nullopt;
    const double n = static_cast<double>(period_);
    const double m = sum_dev_ / n;
    double var = sum_sq_dev_ / n - m * m;
    if (!(var > 0.0)) var = 0.0;
    return std::sqrt(var);
  }

 private:
  std::size_t period_;
  std::vector<double> window_;
  double anchor_ = 0.0;
  bool has_anchor_ = false;
  double sum_dev_ = 0.0;
  double sum_sq_dev_ = 0.0;
  std::size_t since_ = 0;
};

std::uint64_t bits_of(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

TEST(StdDevUpdate, MatchesTheLiteralRuleBitForBit) {
  std::vector<double> closes = random_walk(6000, 65000.0, 0.37, 7);
  // Skipped values in the middle must not shift the re-anchoring schedule.
  for (std::size_t i = 13; i < closes.size(); i += 101) closes[i] = NaN;
  for (std::size_t period : {1u, 2u, 3u, 17u, 100u, 1000u}) {
    SCOPED_TRACE(period);
    StdDev sd = make(static_cast<double>(period));
    LiteralModel model(period);
    std::size_t outputs = 0;
    for (std::size_t i = 0; i < closes.size(); ++i) {
      const std::optional<double> got = feed(sd, closes[i]);
      const std::optional<double> want = model.update(closes[i]);
      ASSERT_EQ(got.has_value(), want.has_value()) << "at " << i;
      if (got) {
        ++outputs;
        ASSERT_EQ(bits_of(*got), bits_of(*want)) << "at " << i << ": " << *got << " vs " << *want;
      }
    }
    EXPECT_GT(outputs, 0u);
  }
}

// The ring-buffer update as it was first written (head index, fill counter, two re-anchoring
// passes that each walk the ring from the head), frozen here so that any later restructuring of
// StdDev is held to the same bits and the same re-anchoring points.
class FrozenRingStdDev {
 public:
  explicit FrozenRingStdDev(std::size_t period) : period_(period) { window_.reserve(period); }

  std::size_t size() const { return window_.size(); }

  std::optional<double> update(double x) {
    if (!std::isfinite(x)) return std::nullopt;
    if (window_.size() == period_) {
      const double d_old = window_[head_] - anchor_;
      sum_dev_ -= d_old;
      sum_sq_dev_ -= d_old * d_old;
      window_[head_] = x;
      ++head_;
      if (head_ == window_.size()) head_ = 0;
    } else {
      window_.push_back(x);
    }
    if (!has_anchor_) {
      anchor_ = x;
      has_anchor_ = true;
    }
    const double d = x - anchor_;
    sum_dev_ += d;
    sum_sq_dev_ += d * d;
    ++updates_since_anchor_;
    if (updates_since_anchor_ >= period_) reanchor();
    if (window_.size() < period_) return std::nullopt;
    const double n = static_cast<double>(period_);
    const double m = sum_dev_ / n;
    double var = sum_sq_dev_ / n - m * m;
    if (!(var > 0.0)) var = 0.0;
    return std::sqrt(var);
  }

 private:
  void reanchor() {
    const std::size_t count = window_.size();
    double total = 0.0;
    for (std::size_t i = head_; i < count; ++i) total += window_[i];
    for (std::size_t i = 0; i < head_; ++i) total += window_[i];
    const double mean = total / static_cast<double>(count);
    double dev = 0.0;
    double sq_dev = 0.0;
    for (std::size_t i = head_; i < count; ++i) {
      const double d = window_[i] - mean;
      dev += d;
      sq_dev += d * d;
    }
    for (std::size_t i = 0; i < head_; ++i) {
      const double d = window_[i] - mean;
      dev += d;
      sq_dev += d * d;
    }
    anchor_ = mean;
    sum_dev_ = dev;
    sum_sq_dev_ = sq_dev;
    updates_since_anchor_ = 0;
  }

  std::size_t period_;
  std::vector<double> window_;
  std::size_t head_ = 0;
  double anchor_ = 0.0;
  bool has_anchor_ = false;
  double sum_dev_ = 0.0;
  double sum_sq_dev_ = 0.0;
  std::size_t updates_since_anchor_ = 0;
};

// A walk whose steps take random low bits, so that any change in the order of the additions or
// in a rounding shows in the outputs. Built from raw generator bits so that it is the same under
// every standard library. Skipped values sit on both sides of re-anchoring points, and a burst of
// huge values overflows the squared sums for a while.
std::vector<double> rough_walk(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 bits(seed);
  std::vector<double> out;
  out.reserve(count);
  double x = 31337.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double unit = static_cast<double>(bits() >> 11) * 0x1p-53;  // in [0, 1)
    x += (unit - 0.5) * 0.75;
    out.push_back(x);
  }
  for (std::size_t i = 0; i < count; i += 997) out[i] = NaN;
  for (std::size_t i = 199; i < count; i += 3001) out[i] = (i & 1) != 0 ? INF : -INF;
  for (std::size_t i = count / 2; i < count / 2 + 40 && i < count; ++i) {
    out[i] = (i & 1) != 0 ? 1e200 : -3e199;
  }
  return out;
}

// FNV-1a over the output bits, with a none written as a byte of its own.
std::uint64_t hash_outputs(std::uint64_t hash, std::optional<double> out) {
  constexpr std::uint64_t PRIME = 0x100000001b3;
  if (!out) return (hash ^ 0xffu) * PRIME;
  std::uint64_t word = bits_of(*out);
  for (int i = 0; i < 8; ++i) {
    hash = (hash ^ (word & 0xffu)) * PRIME;
    word >>= 8;
  }
  return hash;
}

TEST(StdDevUpdate, MatchesTheFrozenRingUpdateAndItsRecordedOutputs) {
  struct Case {
    std::size_t period;
    std::uint64_t recorded;  // hash_outputs over the whole stream, taken from the frozen update
  };
  const Case kCases[] = {
      {1, 0x1546b73f0137eede},    {2, 0xbd6025231484c0f4},     {3, 0x6935719a11e0bc35},
      {20, 0x65415045ad190b13},   {64, 0xe42b09ff8e78d0e4},    {200, 0x75dd7da9aadf9d7c},
      {1000, 0x44e2b502491a6e2c}, {10000, 0x34614445a9749b95},
  };
  const std::vector<double> closes = rough_walk(60000, 99);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.period);
    StdDev sd = make(static_cast<double>(c.period));
    FrozenRingStdDev frozen(c.period);
    std::uint64_t hash = 0xcbf29ce484222325;
    std::size_t outputs = 0;
    for (std::size_t i = 0; i < closes.size(); ++i) {
      const std::optional<double> got = feed(sd, closes[i]);
      const std::optional<double> want = frozen.update(closes[i]);
      ASSERT_EQ(got.has_value(), want.has_value()) << "at " << i;
      ASSERT_EQ(sd.size(), frozen.size()) << "at " << i;
      if (got) {
        ++outputs;
        ASSERT_EQ(bits_of(*got), bits_of(*want)) << "at " << i << ": " << *got << " vs " << *want;
        ASSERT_EQ(sd.last_value(), got);
      }
      hash = hash_outputs(hash, got);
    }
    EXPECT_GT(outputs, 4 * c.period);
    EXPECT_EQ(hash, c.recorded);
  }
}

TEST(StdDevUpdate, SkippedValuesLeaveTheStateExactlyAsItWas) {
  const std::vector<double> closes = random_walk(3000, -42000.0, 0.01, 11);
  for (double period : {1.0, 2.0, 7.0, 64.0}) {
    SCOPED_TRACE(period);
    StdDev with_gaps = make(period);
    StdDev clean = make(period);
    for (std::size_t i = 0; i < closes.size(); ++i) {
      if (i % 5 == 0) {
        ASSERT_EQ(feed(with_gaps, i % 2 == 0 ? NaN : -INF), std::nullopt);
      }
      const std::optional<double> a = feed(with_gaps, closes[i]);
      const std::optional<double> b = feed(clean, closes[i]);
      ASSERT_EQ(a.has_value(), b.has_value()) << "at " << i;
      if (a) {
        ASSERT_EQ(bits_of(*a), bits_of(*b)) << "at " << i;
      }
    }
  }
}

TEST(StdDevUpdate, UpdatesNeverAllocate) {
  const std::vector<double> closes = random_walk(20000, 100.0, 0.5, 3);
  for (std::size_t period : {1u, 1000u, 15000u}) {
    SCOPED_TRACE(period);
    g_allocations = 0;
    g_largest_allocation = 0;
    g_counting = true;
    auto built = std_dev_new(static_cast<double>(period));
    g_counting = false;
    ASSERT_TRUE(built.has_value());
    // One allocation at construction, for exactly the full window.
    EXPECT_EQ(g_allocations.load(), 1u);
    EXPECT_EQ(g_largest_allocation.load(), period * sizeof(double));

    std::size_t outputs = 0;
    g_allocations = 0;
    g_counting = true;
    for (double x : closes) outputs += feed(*built, x).has_value() ? 1u : 0u;
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0u);
    EXPECT_EQ(outputs, closes.size() - period + 1);
  }
}

TEST(StdDevDrop, ReleasesTheWindowAndAnswersNone) {
  StdDev sd = make(3);
  for (double x : {1.0, 2.0, 4.0}) (void)feed(sd, x);
  const std::optional<double> before = sd.last_value();
  drop_std_dev(sd);
  EXPECT_EQ(sd.size(), 0u);
  g_allocations = 0;
  g_counting = true;
  const std::optional<double> after = feed(sd, 5.0);
  g_counting = false;
  EXPECT_EQ(after, std::nullopt);
  EXPECT_EQ(g_allocations.load(), 0u);
  EXPECT_EQ(sd.last_value(), before);
  drop_std_dev(sd);  // a second drop is harmless
}

// ---- Numerical quality ----

// Two passes in extended precision over the window ending at `end` (exclusive).
long double reference_std_dev(const std::vector<double>& xs, std::size_t end, std::size_t n) {
  long double total = 0.0L;
  for (std::size_t i = end - n; i < end; ++i) total += xs[i];
  const long double mean = total / static_cast<long double>(n);
  long double sq = 0.0L;
  for (std::size_t i = end - n; i < end; ++i) {
    const long double d = xs[i] - mean;
    sq += d * d;
  }
  return std::sqrt(sq / static_cast<long double>(n));
}

TEST(StdDevQuality, LongRandomWalkNearAHighLevel) {
  // 10^6 closes around 65000 moving by 0.01: the variance is some 10^-12 of the squares, which
  // sums of x and x^2 cannot resolve.
  const std::vector<double> closes = random_walk(1000000, 65000.0, 0.01, 20240601);
  struct Case {
    std::size_t period;
    std::size_t stride;  // how often the slow reference is evaluated
  };
  const Case kCases[] = {{20, 1}, {10000, 97}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.period);
    StdDev sd = make(static_cast<double>(c.period));
    // The plain one-pass sums, for contrast.
    double naive_sum = 0.0;
    double naive_sq = 0.0;
    double worst = 0.0;
    double worst_naive = 0.0;
    std::size_t checked = 0;
    for (std::size_t i = 0; i < closes.size(); ++i) {
      const double x = closes[i];
      naive_sum += x;
      naive_sq += x * x;
      if (i >= c.period) {
        const double o = closes[i - c.period];
        naive_sum -= o;
        naive_sq -= o * o;
      }
      const std::optional<double> got = feed(sd, x);
      ASSERT_EQ(got.has_value(), i + 1 >= c.period);
      if (!got || (i + 1 - c.period) % c.stride != 0) continue;
      const long double want = reference_std_dev(closes, i + 1, c.period);
      ASSERT_GT(want, 0.0L);
      const double rel = static_cast<double>(std::fabs((*got - want) / want));
      worst = std::max(worst, rel);
      const double n = static_cast<double>(c.period);
      const double naive_mean = naive_sum / n;
      const double naive_var = std::max(0.0, naive_sq / n - naive_mean * naive_mean);
      worst_naive = std::max(worst_naive,
                             static_cast<double>(std::fabs((std::sqrt(naive_var) - want) / want)));
      ++checked;
    }
    const std::string label = "period_" + std::to_string(c.period);
    RecordProperty(label + "_max_relative_error", std::to_string(worst));
    RecordProperty(label + "_naive_max_relative_error", std::to_string(worst_naive));
    std::cout << "[ quality  ] period " << c.period << ": max relative error " << worst << " over "
              << checked << " windows (naive sums: " << worst_naive << ")\n";
    EXPECT_LT(worst, 1e-9);
    // The series really is one where the naive sums break down.
    EXPECT_GT(worst_naive, 1e3 * worst);
  }
}

}  // namespace
}  // namespace indicators
