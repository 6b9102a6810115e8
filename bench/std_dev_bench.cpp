// Benchmark: nanoseconds per StdDev update over 10^7 closes, for a short and a long period,
// to show that the amortised cost does not grow with the period.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <random>
#include <vector>

#include "indicators/std_dev.hpp"

namespace {

constexpr std::size_t VALUES = 10'000'000;
constexpr int ROUNDS = 5;  // the best round is reported, to shed scheduling noise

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

struct Result {
  double ns_per_update;
  double checksum;  // consumed so the updates cannot be optimised away
};

Result run(const std::vector<double>& closes, double period) {
  double best = 0.0;
  double checksum = 0.0;
  for (int round = 0; round < ROUNDS; ++round) {
    auto built = indicators::std_dev_new(period);
    if (!built) {
      std::cerr << "std_dev_new failed: " << built.error().message << '\n';
      return {0.0, 0.0};
    }
    indicators::StdDev& sd = *built;
    double sum = 0.0;
    const auto start = std::chrono::steady_clock::now();
    indicators::Candle candle{0, 0.0, 0.0, 0.0, 0.0, 1.0};
    for (const double close : closes) {
      candle.close = close;
      const std::optional<double> out = indicators::std_dev_update(sd, {&candle});
      if (out) sum += *out;
    }
    const auto stop = std::chrono::steady_clock::now();
    indicators::drop_std_dev(sd);
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count() /
                      static_cast<double>(closes.size());
    if (round == 0 || ns < best) best = ns;
    checksum = sum;
  }
  return {best, checksum};
}

}  // namespace

int main() {
  const std::vector<double> closes = random_walk_closes(VALUES);
  std::cout << "StdDev update over " << VALUES << " closes (best of " << ROUNDS << " rounds)\n";
  for (double period : {20.0, 10000.0}) {
    const Result r = run(closes, period);
    std::cout << "period " << period << ": " << r.ns_per_update << " ns/update (checksum "
              << r.checksum << ")\n";
  }
  return 0;
}
