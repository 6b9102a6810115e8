// Running out of memory: whichever allocation of a command fails, on the calling thread or on a
// worker, the command answers OutOfMemory with the engine exactly as it was, or (where the engine
// can do without that memory) its usual response; the engine answers the next command as usual,
// and the failure loses no memory. The program replaces the allocator so that the k-th allocation
// from arming on fails, for every k up to the command's last allocation, and so that it counts the
// bytes in use; its own binary keeps the other tests on the plain allocator.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <new>
#include <string>
#include <string_view>

#include "context/build.hpp"
#include "derive/worker_pool.hpp"
#include "feeds/feeds_text_reader.hpp"
#include "feeds/record_storage.hpp"
#include "helmsar/engine.hpp"
#include "json/arena.hpp"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void __libc_free(void* p);

namespace {

// Allocations left before the failing one; negative while nothing is armed.
std::atomic<long> g_until_failure{-1};
// Whether every allocation after the first failing one fails as well.
std::atomic<bool> g_failures_persist{false};
std::atomic<long> g_failures{0};
// Bytes of the heap blocks that are allocated and not yet freed.
std::atomic<long long> g_live_bytes{0};

bool allocation_fails() {
  if (g_until_failure.load(std::memory_order_relaxed) < 0) return false;
  const long left = g_until_failure.fetch_sub(1, std::memory_order_relaxed);
  if (left > 0) return false;
  if (left < 0 && !g_failures_persist.load(std::memory_order_relaxed)) return false;
  g_failures.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void* counted(void* p) {
  if (p != nullptr) {
    g_live_bytes.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                           std::memory_order_relaxed);
  }
  return p;
}

void uncount(void* p) {
  if (p != nullptr) {
    g_live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)),
                           std::memory_order_relaxed);
  }
}

}  // namespace

// The parser's arena and the C libraries allocate with malloc, the rest of the engine with new.
extern "C" void* malloc(std::size_t size) {
  if (allocation_fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_malloc(size));
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  if (allocation_fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  return counted(__libc_calloc(count, size));
}
extern "C" void* realloc(void* p, std::size_t size) {
  if (allocation_fails()) {
    errno = ENOMEM;
    return nullptr;
  }
  const long long before = p == nullptr ? 0 : static_cast<long long>(malloc_usable_size(p));
  void* q = __libc_realloc(p, size);
  if (q != nullptr || size == 0) g_live_bytes.fetch_sub(before, std::memory_order_relaxed);
  return counted(q);
}
extern "C" void free(void* p) {
  uncount(p);
  __libc_free(p);
}

void* operator new(std::size_t size) {
  if (!allocation_fails()) {
    if (void* p = counted(__libc_malloc(size == 0 ? 1 : size))) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  free(p);
}

namespace helmsar {
namespace {

enum class Failures { One, FromThenOn };

void arm(long allocations_before_failure, Failures failures) {
  g_failures.store(0);
  g_failures_persist.store(failures == Failures::FromThenOn);
  g_until_failure.store(allocations_before_failure);
}

// Stops failing allocations and tells how many failed.
long disarm() {
  g_until_failure.store(-1);
  return g_failures.load();
}

// Heap bytes in use, less what this thread keeps for its next command (whose sizes depend on the
// commands before).
long long bytes_in_use() {
  json::Arena::release_kept_block();
  RecordStorage::for_this_thread().release();
  return g_live_bytes.load();
}

void put_f64(std::string& out, double x) {
  out += std::to_string(std::bit_cast<std::uint64_t>(x));
  out += ' ';
}

std::string dump(const MarketContext& context) {
  std::string out = "context lookback " + std::to_string(context.lookback) + " symbols";
  for (const std::string& s : context.symbols) out += " [" + s + "]";
  for (const Fact& f : context.facts) {
    out += "\n fact " + std::to_string(static_cast<int>(f.kind)) + " [" + f.symbol + "] ";
    put_f64(out, f.value);
    put_f64(out, f.magnitude);
    out += std::to_string(f.ts) + " [" + f.human + "]";
  }
  return out;
}

// Everything an engine holds, so that two engines compare equal exactly when they hold the same.
std::string dump(const Engine& engine) {
  std::string out = "spec:";
  for (const std::string& s : engine.spec.symbols) out += " [" + s + "]";
  out += " lookback " + std::to_string(engine.spec.lookback) + " kinds";
  for (FactKind kind : engine.spec.facts) out += ' ' + std::to_string(static_cast<int>(kind));
  out += engine.spec.timeframe ? " timeframe [" + *engine.spec.timeframe + "]" : " no timeframe";
  return out + "\n" + (engine.last_context ? dump(*engine.last_context) : "no context");
}

// One snapshot that fires a price move, an order-book imbalance, a liquidation cluster, a funding
// flip and an open-interest change.
std::string snapshot(std::string_view symbol, int last_close) {
  const std::string close = std::to_string(last_close);
  return R"({"symbol":")" + std::string(symbol) +
         R"(","candles":[[1,100,100,100,100,1],[2,100,100,100,100,1],[3,1,1,1,)" + close +
         R"(,1]],"orderbook":{"ts":4,"bids":[[1,10]],"asks":[[1,2]]},"trades":[[1,2,3,true]],)"
         R"("funding":[[1,0.01],[2,-0.02]],"open_interest":[[1,100],[2,120]],)"
         R"("liquidations":[{"ts":5,"side":"long","price":10,"qty":5}]})";
}

std::string build(std::string_view feeds) {
  return R"({"cmd":"build_context","feeds":{)" + std::string(feeds) + "}}";
}

const std::string THREE_SYMBOLS = build(R"("BTC":)" + snapshot("BTC", 130) + R"(,"ETH":)" +
                                        snapshot("ETH", 80) + R"(,"SOL":)" + snapshot("SOL", 90));

// An engine with a stored context; its specification lists one symbol or several (one twice).
Engine start_engine(bool one_symbol) {
  Engine engine;
  engine.spec =
      ContextSpec{{"BTC", "ETH", "SOL", "BTC"},
                  2,
                  {FactKind::PriceMove, FactKind::OrderbookImbalance, FactKind::LiquidationCluster,
                   FactKind::FundingFlip, FactKind::OiChange, FactKind::VolatilitySpike},
                  std::string("1m")};
  if (!apply_command(engine, THREE_SYMBOLS)) ADD_FAILURE() << "the first build ran out of memory";
  if (one_symbol) engine.spec.symbols = {"ETH"};
  return engine;
}

struct Case {
  const char* name;
  bool one_symbol;
  std::string text;
  std::string_view response_start;  // shows that the command does what the case says
  bool allocates = true;            // false: answered without a single allocation
};

const Case kCases[] = {
    {"build on the workers, fast road", false, THREE_SYMBOLS,
     R"({"facts":[{"kind":"liquidation_cluster","symbol":"BTC")"},
    {"build on the workers, exact road (a repeated key)", false,
     build(R"("BTC":)" + snapshot("BTC", 10) + R"(,"BTC":)" + snapshot("BTC", 150) + R"(,"ETH":)" +
           snapshot("ETH", 80)),
     R"({"facts":[{"kind":"price_move","symbol":"BTC","value":50.0)"},
    {"build of one symbol, on this thread", true, THREE_SYMBOLS,
     R"({"facts":[{"kind":"liquidation_cluster","symbol":"ETH")"},
    {"set_spec", false,
     R"({"cmd":"set_spec","spec":{"symbols":["ETH"],"lookback":2,"facts":["price_move"]}})",
     R"({"ok":true})"},
    {"query of the stored context", false, R"({"cmd":"query","question":"Funding or BOOK?"})",
     R"({"tool_calls":[{"kind":"orderbook_imbalance","symbol":"BTC")"},
    {"query of a given context", false,
     R"({"cmd":"query","question":"what moved","context":{"facts":[["price_move","X",1,1,2,"h"],)"
     R"(["oi_change","Y",1,1,2,"h"]],"symbols":["X","Y"],"lookback":2}})",
     R"({"tool_calls":[{"kind":"price_move","symbol":"X","tool":"get_fact"}]})"},
    {"reset, skimmed", false, R"({"cmd":"reset"})", R"({"ok":true})", false},
    // Past 64 open containers the skim's record of them grows.
    {"reset, skimmed past deep nesting", false,
     R"({"cmd":"reset","x":)" + std::string(70, '[') + std::string(70, ']') + "}",
     R"({"ok":true})"},
    {"reset with an error, the exact road", false, R"({"cmd":"reset","x":[1,]})",
     R"({"error":"parse: trailing comma at line 1 column 23","ok":false})"},
    {"version", false, R"({"cmd":"version"})", R"({"version":"0.2.0"})"},
    {"an error response", false, R"({"cmd":"build_context"})",
     R"({"error":"bad spec: missing \"feeds\"","ok":false})"},
    {"a parse error", false, R"({"cmd":"query", "question": "\u12")", R"({"error":"parse: )"},
};

// What one round with the k-th allocation failing showed.
enum class Round { NothingFailed, Refused, Answered };

// Runs the case's command with the k-th allocation failing, checks the response and the engine,
// then runs it again as usual on the same engine.
Round fail_once(const Case& c, const Engine& before, const Engine& usual,
                const std::string& response, long k, Failures failures) {
  Engine engine = before;
  arm(k, failures);
  const std::expected<std::string, OutOfMemory> result = apply_command(engine, c.text);
  if (disarm() == 0) {
    // The command made fewer than k + 1 allocations.
    EXPECT_EQ(result, response);
    return Round::NothingFailed;
  }
  if (result) {
    EXPECT_EQ(*result, response);
    EXPECT_EQ(dump(engine), dump(usual));
  } else {
    EXPECT_EQ(dump(engine), dump(before));
  }
  EXPECT_EQ(apply_command(engine, c.text), response);
  EXPECT_EQ(dump(engine), dump(usual));
  return result ? Round::Answered : Round::Refused;
}

TEST(OutOfMemory, EveryFailingAllocationLeavesTheEngineAsItWas) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Engine before = start_engine(c.one_symbol);
    Engine usual = before;
    const std::expected<std::string, OutOfMemory> response = apply_command(usual, c.text);
    ASSERT_TRUE(response.has_value());
    ASSERT_TRUE(response->starts_with(c.response_start)) << *response;

    for (Failures failures : {Failures::One, Failures::FromThenOn}) {
      SCOPED_TRACE(failures == Failures::One ? "one failure" : "failures from then on");
      long refused = 0;
      for (long k = 0;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        const Round round = fail_once(c, before, usual, *response, k, failures);
        if (round == Round::NothingFailed) break;
        if (round == Round::Refused) ++refused;
        // The same failure again must not hold more memory: a failure that loses some loses it
        // every time. (Comparing with the first round instead would count what the runtime sets
        // up for good the first time an exception takes a new way.)
        const long long held = bytes_in_use();
        fail_once(c, before, usual, *response, k, failures);
        ASSERT_EQ(bytes_in_use(), held) << "memory lost";
      }
      if (c.allocates) {
        EXPECT_GT(refused, 0);
      } else {
        EXPECT_EQ(refused, 0);
      }
    }
  }
}

TEST(OutOfMemory, ABuildWithoutItsPoolDerivesOnTheCallingThread) {
  const Engine engine = start_engine(false);
  const FeedsMap feeds = *parse_build_command_feeds(THREE_SYMBOLS);
  const std::string usual = dump(*build_market_context(engine, feeds));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);  // a hung pool ends the child with SIGALRM rather than hanging the test
    // A child made by fork() starts without a pool, so the build has to make one, and that is
    // the first thing it allocates for.
    if (WorkerPool::process_pool_exists()) _exit(10);
    arm(0, Failures::One);
    const std::expected<MarketContext, EngineError> built = build_market_context(engine, feeds);
    if (disarm() != 1) _exit(11);
    if (!built || dump(*built) != usual) _exit(12);
    if (WorkerPool::process_pool_exists()) _exit(13);
    // With memory back, the next build makes the pool.
    const std::expected<MarketContext, EngineError> again = build_market_context(engine, feeds);
    if (!again || dump(*again) != usual) _exit(14);
    _exit(WorkerPool::process_pool_exists() ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace helmsar
