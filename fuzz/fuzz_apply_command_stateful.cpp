// Fuzzes apply_command on an engine that holds a valid two-symbol specification and a context
// stored by a successful build, so queries without "context", rebuilds on the worker pool and
// set_spec over a stored context are all reachable from the first command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "helmsar/context_spec.hpp"
#include "helmsar/engine.hpp"

namespace {

constexpr std::string_view SPEC =
    R"({"symbols":["BTCUSDT","ETHUSDT"],"lookback":3,"facts":["price_move","orderbook_imbalance",)"
    R"("liquidation_cluster","funding_flip","oi_change","volatility_spike"],"timeframe":"1m"})";

// Enough data for every rule to yield a fact on BTCUSDT, and some on ETHUSDT.
constexpr std::string_view BUILD =
    R"({"cmd":"build_context","feeds":{"BTCUSDT":{"symbol":"BTCUSDT","candles":[)"
    R"([1,100,101,99,100,5],[2,100,102,99,101,5],[3,101,103,100,100.5,5],[4,100,100,98,99,5],)"
    R"([5,99,104,99,103,5],[6,103,110,103,109,5],[7,109,111,100,101,5]],)"
    R"("orderbook":{"ts":7,"bids":[[100,5],[99,2]],"asks":[[101,1]]},)"
    R"("trades":[{"ts":7,"price":101,"qty":1,"buyer_maker":true}],)"
    R"("funding":[{"ts":1,"rate":0.0001},{"ts":5,"rate":-0.0002}],)"
    R"("open_interest":[[1,1000],[7,1250]],)"
    R"("liquidations":[{"ts":6,"side":"long","price":100,"qty":3},[7,"short",101,1]]},)"
    R"("ETHUSDT":["ETHUSDT",[[1,10,10,10,10,1],[2,10,11,9,10.5,1]],null,[],[[1,-0.01],[2,0.02]]]}})";

helmsar::Engine& template_engine() {
  static helmsar::Engine engine;
  return engine;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto spec = helmsar::parse_context_spec(SPEC);
  if (!spec || !helmsar::validate_spec(*spec)) helmsar::fuzz::fail("fuzz spec is not valid", SPEC);
  helmsar::Engine& engine = template_engine();
  engine.spec = std::move(*spec);
  const auto response = helmsar::apply_command(engine, BUILD);
  if (!response || !engine.last_context || engine.last_context->facts.empty()) {
    helmsar::fuzz::fail("the seed build stored no facts", response.value_or("out of memory"));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  helmsar::Engine engine = template_engine();
  for (const std::string_view command : helmsar::fuzz::split_commands(input)) {
    const auto response = helmsar::apply_command(engine, command);
    // Running out of memory is an answer of its own, not a malformed response.
    if (!response) return 0;
    helmsar::fuzz::check_response(command, *response);
  }
  return 0;
}
