// The feeds read in stretches on a pool: on every text, regular or not, the same answer as the
// serial reader, under any worker count, whether or not the stretches guessed their starts right.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "derive/worker_pool.hpp"
#include "feeds/feeds_text_reader.hpp"
#include "feeds/parallel_feeds_reader.hpp"
#include "feeds/record_storage.hpp"

namespace helmsar {
namespace {

// Small stretches, so that texts of a few kilobytes split into many.
constexpr ParallelFeedsOptions SMALL_STRETCHES{0, 64, 4};

// Writes snapshots in both forms with odd white space, unknown members and strings that look
// like the boundary between two snapshots.
class SnapshotWriter {
 public:
  explicit SnapshotWriter(std::uint32_t seed) : rng_(seed) {}

  std::string snapshot(std::string_view symbol, std::size_t candles, bool object_form = false) {
    out_.clear();
    if (!object_form && pick(4) == 0) {
      array_snapshot(symbol, candles);
    } else {
      object_snapshot(symbol, candles);
    }
    return out_;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n)(rng_); }

  void ws() {
    static const char* const SPACES[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    out_ += SPACES[pick(6)];
  }
  void integer() { out_ += std::to_string(std::uniform_int_distribution<int>(1, 100000)(rng_)); }
  void number() {
    out_ += std::to_string(std::uniform_int_distribution<int>(1, 100000)(rng_));
    if (pick(1) == 0) {
      out_ += '.';
      out_ += std::to_string(pick(99));
    }
  }
  void candle() {
    if (pick(2) == 0) {
      out_ += "{\"ts\":";
      integer();
      for (const char* name : {"open", "high", "low", "close", "volume"}) {
        out_ += ",";
        ws();
        out_ += '"';
        out_ += name;
        out_ += "\":";
        number();
      }
      out_ += "}";
      return;
    }
    out_ += "[";
    integer();
    for (int i = 0; i < 5; ++i) {
      out_ += ",";
      ws();
      number();
    }
    out_ += "]";
  }
  void candle_list(std::size_t count) {
    out_ += "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out_ += ",";
      ws();
      candle();
    }
    out_ += "]";
  }
  void book() { out_ += "{\"ts\":5,\"bids\":[[1.5,2],[1.25,3]],\"asks\":[[2,1]]}"; }
  // Values the reader skips, built to be taken for the start of a snapshot by a quick look.
  void junk() {
    static const char* const JUNK[] = {
        "\"},\\\"X\\\":{\"",
        "\"}, \\\"Y\\\" : {\\\"symbol\\\":\\\"Y\\\"}\"",
        "\"\\\\\"",
        "\"a}b]c{\\\\\\\"\"",
        "{\"a\":{\"b\":1},\"c\":{\"d\":[{}]}}",
        "[{\"k\":1},{\"k\":{\"z\":2}}]",
    };
    out_ += JUNK[pick(5)];
  }
  void object_snapshot(std::string_view symbol, std::size_t candles) {
    out_ += "{";
    ws();
    out_ += "\"symbol\":\"" + std::string(symbol) + "\",";
    ws();
    out_ += "\"candles\":";
    candle_list(candles);
    if (pick(1) == 0) {
      out_ += ",\"orderbook\":";
      book();
    }
    if (pick(1) == 0) {
      out_ += ",";
      ws();
      out_ += "\"note\":";
      junk();
    }
    out_ += ",\"trades\":[[1,2.5,3,true],{\"ts\":2,\"price\":1,\"qty\":1,\"buyer_maker\":false}]";
    ws();
    out_ += "}";
  }
  void array_snapshot(std::string_view symbol, std::size_t candles) {
    out_ += "[\"" + std::string(symbol) + "\",";
    ws();
    candle_list(candles);
    out_ += ",";
    book();
    out_ += "]";
  }

  std::mt19937 rng_;
  std::string out_;
};

struct Member {
  std::string key;
  std::string value;
};

std::string command_of(const std::vector<Member>& members, std::string_view around = "") {
  std::string text = "{\"cmd\":\"build_context\",";
  text += around;
  text += "\"feeds\":{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i != 0) text += i % 3 == 0 ? " ,\n" : ",";
    text += "\"" + members[i].key + "\"" + (i % 4 == 0 ? " : " : ":") + members[i].value;
  }
  text += "}}";
  return text;
}

// Object forms only where a test inserts a member into a snapshot.
std::vector<Member> generated(std::uint32_t seed, std::size_t symbols, std::size_t candles,
                              bool object_form = false) {
  SnapshotWriter writer(seed);
  std::vector<Member> members;
  for (std::size_t i = 0; i < symbols; ++i) {
    std::string symbol(1, 'S');
    symbol += std::to_string(i);
    members.push_back({symbol, writer.snapshot(symbol, candles + i % 7, object_form)});
  }
  return members;
}

struct Case {
  std::string_view name;
  std::string text;
  bool regular;  // the serial reader takes it
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"many symbols", command_of(generated(1, 60, 4)), true});
  {
    std::vector<Member> members = generated(2, 12, 2);
    members[5].value = SnapshotWriter(3).snapshot("HUGE", 3000);
    out.push_back({"one huge symbol", command_of(members), true});
  }
  {
    std::vector<Member> members = generated(4, 1, 0);
    members[0].value = SnapshotWriter(5).snapshot("ONLY", 2000);
    out.push_back({"a single symbol", command_of(members), true});
  }
  {
    // Keys that look like snapshot fields, escaped keys and a key of 0x80 and more.
    std::vector<Member> members = generated(6, 30, 3);
    members[3].key = "orderbook";
    members[7].key = "candles";
    members[11].key = "\\u0041\\\"q\\\"";
    members[19].key = "\xC3\xA9";
    out.push_back({"odd keys", command_of(members), true});
  }
  {
    std::vector<Member> members = generated(7, 25, 3, true);
    members[0].value.insert(1, "\"pad\":\"" + std::string(3000, '}') + "\",");
    out.push_back({"a long string of closing braces", command_of(members), true});
  }
  {
    // Snapshots of one length put stretch boundaries right on members' keys.
    std::vector<Member> members;
    const std::string body = SnapshotWriter(16).snapshot("SAME", 5, true);
    for (int i = 0; i < 64; ++i)
      members.push_back({std::string(1, 'K') + std::to_string(10 + i), body});
    out.push_back({"snapshots of one length", command_of(members), true});
  }
  out.push_back({"members around the feeds",
                 command_of(generated(8, 20, 3), "\"spec\":{\"feeds\":{\"a\":{}}},\"n\":[\"}\"],"),
                 true});
  {
    std::vector<Member> members = generated(9, 40, 3);
    members[39].key = members[0].key;
    out.push_back({"a key repeated far apart", command_of(members), false});
  }
  {
    std::vector<Member> members = generated(10, 40, 3);
    members[39].value = "{\"symbol\":\"X\",\"candles\":[[1,2,3,4,5]]}";  // a candle short
    out.push_back({"a failure in the last snapshot", command_of(members), false});
  }
  {
    std::vector<Member> members = generated(11, 40, 3);
    members[0].value = "{\"symbol\":\"X\",\"candles\":[[1,2,3,4,5,6]],\"trades\":[[1,2,3,0]]}";
    out.push_back({"a failure in the first snapshot", command_of(members), false});
  }
  {
    std::vector<Member> members = generated(12, 40, 3);
    members[20].value.back() = ']';
    out.push_back({"a bracket that does not match", command_of(members), false});
  }
  {
    // The nesting limit counted from the snapshot's real depth: one level more fails.
    std::vector<Member> members = generated(13, 30, 3, true);
    const std::size_t inside_note = 127 - 3;  // inside the command, the feeds and the snapshot
    members[25].value.insert(
        1, "\"note\":" + std::string(inside_note, '[') + std::string(inside_note, ']') + ",");
    out.push_back({"a skipped value just inside the nesting limit", command_of(members), true});
    members[25].value.insert(1, "\"deeper\":" + std::string(inside_note + 1, '[') +
                                    std::string(inside_note + 1, ']') + ",");
    out.push_back({"a skipped value past the nesting limit", command_of(members), false});
  }
  {
    std::string text = command_of(generated(14, 30, 3));
    out.push_back(
        {"a repeated feeds member", text.substr(0, text.size() - 1) + ",\"feeds\":{}}", false});
    out.push_back({"text after the command", text + " x", false});
    std::string query = text;
    query.replace(8, 13, "query");
    out.push_back({"another command", query, false});
  }
  {
    // Lists far longer and far shorter than the one before them, so that guesses miss both ways.
    std::vector<Member> members = generated(17, 40, 2);
    for (std::size_t i = 0; i < members.size(); i += 3) {
      const std::string symbol = members[i].key;
      members[i].value =
          SnapshotWriter(18 + static_cast<std::uint32_t>(i)).snapshot(symbol, i % 2 == 0 ? 400 : 0);
    }
    out.push_back({"lists of very unequal lengths", command_of(members), true});
  }
  out.push_back({"empty feeds", command_of({}), true});
  return out;
}

// Entries compared member by member; the records' own equality compares every field.
void expect_same(const std::optional<FeedsMap>& parallel, const std::optional<FeedsMap>& serial) {
  ASSERT_EQ(parallel.has_value(), serial.has_value());
  if (!serial) return;
  ASSERT_EQ(parallel->entries.size(), serial->entries.size());
  for (std::size_t i = 0; i < serial->entries.size(); ++i) {
    EXPECT_EQ(parallel->entries[i].first, serial->entries[i].first);
    EXPECT_TRUE(parallel->entries[i].second == serial->entries[i].second)
        << "snapshot " << serial->entries[i].first;
  }
}

TEST(ParallelFeedsReader, ReadsAsTheSerialReaderUnderAnyWorkerCount) {
  const std::vector<Case> all = cases();
  for (std::size_t workers : {1u, 2u, 8u}) {
    WorkerPool pool(workers);
    for (const Case& c : all) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(workers) + " workers");
      const std::optional<FeedsMap> serial = parse_build_command_feeds(c.text);
      ASSERT_EQ(serial.has_value(), c.regular);
      const std::size_t tasks_before = pool.completed_task_count();
      // The stretches start with no kept lists, so that every list is sized from a guess.
      RecordStorage::for_this_thread().release();
      expect_same(read_build_command_feeds(c.text, pool, SMALL_STRETCHES), serial);
      if (c.regular && !serial->entries.empty()) {
        EXPECT_GT(pool.completed_task_count(), tasks_before) << "the text was not split";
      }
      // Lists the stretches took from this thread's store come back: a second read agrees.
      expect_same(read_build_command_feeds(c.text, pool, SMALL_STRETCHES), serial);
    }
  }
}

TEST(ParallelFeedsReader, TextsBelowTheThresholdStayOnTheCallingThread) {
  WorkerPool pool(2);
  const std::string text = command_of(generated(15, 20, 3));
  const ParallelFeedsOptions options{text.size() + 1, 64, 4};
  expect_same(read_build_command_feeds(text, pool, options), parse_build_command_feeds(text));
  EXPECT_EQ(pool.completed_task_count(), 0u);
}

TEST(ParallelFeedsReader, CommandsThatCannotBeBuildsAreDeclinedBeforeAnyStretch) {
  struct CmdCase {
    std::string_view name;
    std::string_view cmd;  // the value of "cmd", which comes before "feeds"
    bool split;            // whether the stretches run
  };
  constexpr CmdCase kCases[] = {
      {"reset", R"("reset")", false},
      {"query", R"("query")", false},
      {"a number", "5", false},
      {"a build name with a letter changed", R"("build_contexT")", false},
      {"an escaped build name, left to the reader", R"("build_\u0063ontext")", true},
      {"an escaped other name, left to the reader", R"("r\u0065set")", true},
  };
  const std::string build = command_of(generated(17, 40, 3));
  WorkerPool pool(4);
  for (const CmdCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = build;
    text.replace(text.find(R"("build_context")"), 15, c.cmd);
    const std::optional<FeedsMap> serial = parse_build_command_feeds(text);
    const std::size_t tasks_before = pool.completed_task_count();
    expect_same(read_build_command_feeds(text, pool, SMALL_STRETCHES), serial);
    EXPECT_EQ(pool.completed_task_count() > tasks_before, c.split);
  }
}

}  // namespace
}  // namespace helmsar
