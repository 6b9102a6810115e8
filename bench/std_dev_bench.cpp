// Benchmark: updates per second of StdDev over a random walk of closes, at several periods, beside
// a plain running-sum loop fed the same closes, to show that the cost does not grow with the
// period and what the exact anchored sums cost over the cheapest rolling formula; and StdDev
// built afresh for each window, as fact derivation uses it.
//
//   helmsar_std_dev_bench [--values N] [--rounds R] [PERIOD...]
//
// Each period prints one line per side, `name period=P ns=... mups=... checksum=...`, for
// bench_std_dev.py to read; the best of R rounds is reported, the two sides taking turns so that
// noise from other work on the machine falls on both alike.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "indicators/std_dev.hpp"

namespace {

constexpr std::size_t DEFAULT_VALUES = 10'000'000;
constexpr int DEFAULT_ROUNDS = 5;
constexpr std::uint64_t DEFAULT_PERIODS[] = {20, 200, 10000};

// Closes of a random walk around 65000; kept as plain doubles (80 MB) rather than whole candles
// (480 MB) so the loop measures the indicator, not memory bandwidth.
std::vector<double> random_walk_closes(std::size_t count) {
  std::mt19937_64 bits(42);
  std::vector<double> out;
  out.reserve(count);
  double x = 65000.0;
  for (std::size_t i = 0; i < count; ++i) {
    x += (bits() & 1) != 0 ? 0.01 : -0.01;
    out.push_back(x);
  }
  return out;
}

struct Timing {
  double ns_per_update = 0.0;
  double checksum = 0.0;  // consumed so the updates cannot be optimised away
};

template <typename Body>
Timing timed(const std::vector<double>& closes, Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  const double checksum = body();
  const auto stop = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::nano>(stop - start).count() /
              static_cast<double>(closes.size()),
          checksum};
}

// One round of StdDev as a caller uses it: a fresh indicator, one candle per update.
Timing run_std_dev(const std::vector<double>& closes, std::uint64_t period) {
  auto built = indicators::std_dev_new(static_cast<double>(period));
  if (!built) {
    std::cerr << "std_dev_new failed: " << built.error().message << '\n';
    std::exit(1);
  }
  indicators::StdDev& sd = *built;
  const Timing t = timed(closes, [&] {
    double sum = 0.0;
    indicators::Candle candle{0, 0.0, 0.0, 0.0, 0.0, 1.0};
    for (const double close : closes) {
      candle.close = close;
      if (const std::optional<double> out = indicators::std_dev_update(sd, {&candle})) sum += *out;
    }
    return sum;
  });
  indicators::drop_std_dev(sd);
  return t;
}

// StdDev as fact derivation uses it: a fresh indicator per window of `period` closes, fed the
// whole window for its one output, then dropped; construction and the fill are in the time.
Timing run_std_dev_windows(const std::vector<double>& closes, std::uint64_t period) {
  const std::size_t n = static_cast<std::size_t>(period);
  return timed(closes, [&] {
    double sum = 0.0;
    indicators::Candle candle{0, 0.0, 0.0, 0.0, 0.0, 1.0};
    for (std::size_t begin = 0; begin + n <= closes.size(); begin += n) {
      auto built = indicators::std_dev_new(static_cast<double>(period));
      if (!built) std::exit(1);
      indicators::StdDev& sd = *built;
      std::optional<double> last;
      for (std::size_t i = begin; i < begin + n; ++i) {
        candle.close = closes[i];
        if (const std::optional<double> out = indicators::std_dev_update(sd, {&candle})) {
          last = out;
        }
      }
      indicators::drop_std_dev(sd);
      if (last) sum += *last;
    }
    return sum;
  });
}

// The cheapest rolling formula, for scale: a ring of the last `period` values with running sums
// of x and x^2, and the variance as E[x^2] - E[x]^2. It is fast and, far from zero, inexact; that
// inexactness is what StdDev's anchored, re-anchored sums pay to avoid.
Timing run_running_sum(const std::vector<double>& closes, std::uint64_t period) {
  const std::size_t n = static_cast<std::size_t>(period);
  const auto ring = std::make_unique<double[]>(n);
  return timed(closes, [&] {
    const double count = static_cast<double>(n);
    double sum = 0.0;
    double sum_sq = 0.0;
    double checksum = 0.0;
    std::size_t filled = 0;
    std::size_t slot = 0;
    for (const double x : closes) {
      if (filled == n) {
        const double old = ring[slot];
        sum -= old;
        sum_sq -= old * old;
      } else {
        ++filled;
      }
      ring[slot] = x;
      if (++slot == n) slot = 0;
      sum += x;
      sum_sq += x * x;
      if (filled == n) {
        const double mean = sum / count;
        const double var = sum_sq / count - mean * mean;
        checksum += var > 0.0 ? std::sqrt(var) : 0.0;
      }
    }
    return checksum;
  });
}

void report(std::string_view name, std::uint64_t period, const Timing& t) {
  std::cout << name << " period=" << period << " ns=" << t.ns_per_update
            << " mups=" << 1e3 / t.ns_per_update << " checksum=" << t.checksum << '\n';
}

[[noreturn]] void usage() {
  std::cerr << "usage: helmsar_std_dev_bench [--values N] [--rounds R] [PERIOD...]\n";
  std::exit(2);
}

std::uint64_t parse_count(const char* text) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || value == 0) usage();
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t values = DEFAULT_VALUES;
  int rounds = DEFAULT_ROUNDS;
  std::vector<std::uint64_t> periods;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--values" && i + 1 < argc) {
      values = static_cast<std::size_t>(parse_count(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = static_cast<int>(parse_count(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-') {
      periods.push_back(parse_count(argv[i]));
    } else {
      usage();
    }
  }
  if (periods.empty()) periods.assign(std::begin(DEFAULT_PERIODS), std::end(DEFAULT_PERIODS));

  const std::vector<double> closes = random_walk_closes(values);
  std::cout << "# " << values << " closes, best of " << rounds << " rounds\n";
  for (const std::uint64_t period : periods) {
    Timing best_std_dev;
    Timing best_running_sum;
    Timing best_windows;
    for (int round = 0; round < rounds; ++round) {
      const Timing a = run_std_dev(closes, period);
      const Timing b = run_running_sum(closes, period);
      const Timing c = run_std_dev_windows(closes, period);
      if (round == 0 || a.ns_per_update < best_std_dev.ns_per_update) best_std_dev = a;
      if (round == 0 || b.ns_per_update < best_running_sum.ns_per_update) best_running_sum = b;
      if (round == 0 || c.ns_per_update < best_windows.ns_per_update) best_windows = c;
    }
    report("std_dev", period, best_std_dev);
    report("running_sum", period, best_running_sum);
    report("std_dev_windows", period, best_windows);
  }
  return 0;
}
