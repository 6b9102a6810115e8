// Reads the feeds of a large command in stretches on the worker pool. Each stretch guesses where
// its first snapshot starts; the stretch before it, read from a known start, tells whether the
// guess was right, and a wrong guess is read again on the calling thread. So the result is the
// serial reader's whatever the guesses, and no pass over the whole text comes first.
#include "feeds/parallel_feeds_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "derive/worker_pool.hpp"
#include "feeds/feeds_text_reader.hpp"
#include "feeds/record_storage.hpp"
#include "helmsar_support/invariant.hpp"
#include "json/scanner.hpp"

namespace helmsar {

namespace {

constexpr std::size_t NOT_FOUND = std::string_view::npos;
// A snapshot is a member of "feeds", itself a member of the command object.
constexpr std::size_t SNAPSHOT_DEPTH = 2;
// Keys longer than this are not taken as a stretch's start (it is read from the stretch before),
// which keeps the search linear whatever strings the text holds.
constexpr std::size_t GUESSED_KEY_MAX = 256;
// How far before its stretch a guess looks for the close that comes before a member's key.
constexpr std::size_t GUESS_LOOK_BACK = 64;
// How far, in stretches, a stretch looks ahead for the ends of its snapshots to size their lists
// (a snapshot may be several stretches long).
constexpr std::size_t GUESS_SCAN_STRETCHES = 8;

using Entries = std::vector<std::pair<std::string, FeedSnapshot>>;

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_ws(std::string_view text, std::size_t at) {
  while (at < text.size() && is_ws(text[at])) ++at;
  return at;
}

// The offset after the closing quote of the string opening at `at`, or NOT_FOUND.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return NOT_FOUND;
}

// Whether the value at `at` (white space before it allowed) is a "cmd" the serial reader would
// decline: anything but a string, or a string without escapes that names no build. An escaped
// name is left to that reader.
bool declined_cmd(std::string_view text, std::size_t at) {
  at = skip_ws(text, at);
  if (at == text.size() || text[at] != '"') return true;
  const std::size_t end = string_end(text, at);
  if (end == NOT_FOUND) return true;
  const std::string_view name = text.substr(at + 1, end - at - 2);
  if (name.find('\\') != std::string_view::npos) return false;
  return name != "build_context" && name != "facts";
}

// Where the value of the command's "feeds" member opens. The walk respects strings and escapes
// and counts brackets, but it is only a guide: the command around the feeds is read again by the
// serial reader, with the feeds left out, before anything is trusted. `not_a_build` is set when a
// "cmd" before the feeds shows that the serial reader would decline the command anyway.
std::size_t find_feeds_value(std::string_view text, bool& not_a_build) {
  std::size_t depth = 0;
  bool key_next = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      if (end == NOT_FOUND) return NOT_FOUND;
      if (key_next && depth == 1 && text.substr(i, end - i) == "\"cmd\"") {
        const std::size_t at = skip_ws(text, end);
        if (at < text.size() && text[at] == ':' && declined_cmd(text, at + 1)) {
          not_a_build = true;
          return NOT_FOUND;
        }
      }
      if (key_next && depth == 1 && text.substr(i, end - i) == "\"feeds\"") {
        std::size_t at = skip_ws(text, end);
        if (at == text.size() || text[at] != ':') return NOT_FOUND;
        at = skip_ws(text, at + 1);
        return at < text.size() && text[at] == '{' ? at : NOT_FOUND;
      }
      key_next = false;
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
      key_next = c == '{' && depth == 1;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return NOT_FOUND;
      --depth;
      key_next = false;
    } else if (c == ',') {
      key_next = depth == 1;
    }
    ++i;
  }
  return NOT_FOUND;
}

// The first place in [from, to) that looks like a feeds member after another one: an object's
// close, a comma, a short key without escapes, a colon and an object. "orderbook" is the one
// snapshot field that holds an object, so it is passed over. The guess may still be wrong (the
// bytes may sit in a string or an unknown member); the reader of the stretch before it tells.
std::size_t guess_member_start(std::string_view text, std::size_t from, std::size_t to) {
  const char* const base = text.data();
  // The close before a member may lie just before `from` while its key does not.
  std::size_t i = from - std::min(from, GUESS_LOOK_BACK);
  while (i < to) {
    const void* hit = std::memchr(base + i, '}', to - i);
    if (hit == nullptr) return NOT_FOUND;
    const auto close = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    i = close + 1;
    std::size_t at = skip_ws(text, close + 1);
    if (at == text.size() || text[at] != ',') continue;
    const std::size_t key = skip_ws(text, at + 1);
    if (key >= to) return NOT_FOUND;
    if (key < from || text[key] != '"') continue;
    std::size_t key_end = key + 1;
    const std::size_t key_limit = std::min(text.size(), key + 1 + GUESSED_KEY_MAX);
    while (key_end < key_limit && text[key_end] != '"' && text[key_end] != '\\') ++key_end;
    if (key_end == key_limit || text[key_end] != '"') continue;
    if (text.substr(key + 1, key_end - key - 1) == "orderbook") continue;
    at = skip_ws(text, key_end + 1);
    if (at == text.size() || text[at] != ':') continue;
    at = skip_ws(text, at + 1);
    if (at < text.size() && text[at] == '{') return key;
  }
  return NOT_FOUND;
}

// What one stretch read: members from `start` until the first member starting at or after the
// stretch's stop, or to the close of the feeds object.
struct StretchRead {
  std::size_t start = NOT_FOUND;  // NOT_FOUND when the stretch found no start of its own
  bool ok = false;
  bool closed = false;  // the feeds object closed; `end` is just after its '}'
  std::size_t end = 0;  // else the first member starting at or after the stop
  Entries entries;
};

// The members of the feeds object from `start` (a key), read as the serial reader reads them.
void read_members(std::string_view text, std::size_t start, std::size_t stop,
                  RecordStorage& storage, StretchRead& out) {
  json::Scanner scanner(text);
  scanner.seek(start);
  // Looking for ends costs a few times the stretch at most, however the snapshots are written.
  const std::size_t extent = std::min(stop, text.size()) - std::min(start, text.size());
  ListGuesses guesses(&guess_member_start, GUESS_SCAN_STRETCHES * extent);
  for (;;) {
    if (scanner.peek() != '"') return;
    auto key = scanner.scan_string_view();
    if (!key) return;
    auto& entry = out.entries.emplace_back(std::string(*key), FeedSnapshot{});
    scanner.skip_ws();
    if (scanner.peek() != ':') return;
    scanner.advance();
    const std::optional<std::size_t> after =
        read_feed_snapshot(text, scanner.offset(), SNAPSHOT_DEPTH, entry.second, storage, guesses);
    if (!after) return;
    scanner.seek(*after);
    scanner.skip_ws();
    if (scanner.peek() == '}') {
      scanner.advance();
      out.ok = true;
      out.closed = true;
      out.end = scanner.offset();
      return;
    }
    if (scanner.peek() != ',') return;
    scanner.advance();
    scanner.skip_ws();
    if (scanner.offset() >= stop) {
      out.ok = true;
      out.end = scanner.offset();
      return;
    }
  }
}

void keep_entries(Entries& entries, RecordStorage& storage) {
  storage.keep(FeedsMap{std::move(entries)});
  entries.clear();
}

enum class Outcome : std::uint8_t {
  Read,       // the feeds are in the map
  Irregular,  // the serial reader declines this text as well
  Unsplit,    // not worth splitting, or not splittable here: read it on the calling thread
};

class StretchedRead {
 public:
  StretchedRead(std::string_view text, WorkerPool& pool, const ParallelFeedsOptions& options)
      : text_(text), pool_(pool), options_(options) {}

  Outcome run(FeedsMap& feeds);

 private:
  Outcome merge(FeedsMap& feeds);

  std::string_view text_;
  WorkerPool& pool_;
  const ParallelFeedsOptions& options_;
  std::size_t feeds_value_ = 0;     // where the feeds object opens
  std::vector<std::size_t> stops_;  // stretch i covers members starting in [stops_[i], stops_[i+1])
  std::vector<StretchRead> reads_;
  std::mutex own_lock_;  // guards the calling thread's store while the stretches borrow
  std::vector<RecordStorage> storages_;
};

Outcome StretchedRead::run(FeedsMap& feeds) {
  bool not_a_build = false;
  feeds_value_ = find_feeds_value(text_, not_a_build);
  // Reading stretches of a command that turns out to be no build would only be thrown away.
  if (not_a_build) return Outcome::Irregular;
  if (feeds_value_ == NOT_FOUND) return Outcome::Unsplit;
  const std::size_t first = skip_ws(text_, feeds_value_ + 1);
  if (first == text_.size() || text_[first] != '"') return Outcome::Unsplit;
  const std::size_t span = text_.size() - first;
  const std::size_t stretches =
      std::min(pool_.worker_count() * options_.stretches_per_worker,
               span / std::max<std::size_t>(options_.min_stretch_bytes, 1));
  if (stretches < 2) return Outcome::Unsplit;
  stops_.resize(stretches + 1);
  for (std::size_t i = 0; i < stretches; ++i) stops_[i] = first + span / stretches * i;
  stops_[stretches] = NOT_FOUND;
  reads_.resize(stretches);
  reads_[0].start = first;

  // The stretches take the lists this thread kept: first those dealt to their place, then a share
  // at a time as they ask.
  RecordStorage& own = RecordStorage::for_this_thread();
  storages_.reserve(stretches);
  for (std::size_t i = 0; i < stretches; ++i) storages_.emplace_back(own, own_lock_, stretches);
  own.deal(storages_);

  std::atomic<bool> out_of_memory{false};
  auto task = [&](std::size_t i) {
    StretchRead& read = reads_[i];
    try {
      if (i != 0)
        read.start = guess_member_start(text_, stops_[i], std::min(stops_[i + 1], text_.size()));
      if (read.start != NOT_FOUND)
        read_members(text_, read.start, stops_[i + 1], storages_[i], read);
    } catch (const std::bad_alloc&) {
      // Reported on the calling thread below, as the serial reader would report it.
      read.ok = false;
      keep_entries(read.entries, storages_[i]);
      out_of_memory.store(true, std::memory_order_relaxed);
    }
  };
  // The first stretch starts at a true snapshot and may hold most of the text (one huge
  // snapshot): the calling thread reads it, so such a text pays no hand-off.
  pool_.run_joining(stretches, task);

  Outcome outcome = out_of_memory ? Outcome::Irregular : merge(feeds);
  for (StretchRead& read : reads_) keep_entries(read.entries, own);
  own.note_takes(storages_);
  for (RecordStorage& storage : storages_) own.take_all_of(storage);
  if (outcome != Outcome::Read) keep_entries(feeds.entries, own);
  if (out_of_memory) throw std::bad_alloc();
  return outcome;
}

// Walks the stretches in order from the one start known to be true. A stretch whose own start
// is where the one before it stopped was read from a true start, so its members are the serial
// reader's; any other stretch is read again here, from where the one before it stopped.
Outcome StretchedRead::merge(FeedsMap& feeds) {
  std::size_t at = reads_[0].start;
  bool closed = false;
  // Grown one stretch at a time, the map would hold its old and new lists at once.
  std::size_t read_count = 0;
  for (const StretchRead& read : reads_) read_count += read.entries.size();
  feeds.entries.reserve(read_count);
  auto take = [&](StretchRead& read) {
    if (!read.ok) return false;
    feeds.entries.insert(feeds.entries.end(), std::make_move_iterator(read.entries.begin()),
                         std::make_move_iterator(read.entries.end()));
    read.entries.clear();
    at = read.end;
    closed = read.closed;
    return true;
  };
  for (std::size_t i = 0; i < reads_.size() && !closed; ++i) {
    StretchRead& read = reads_[i];
    const std::size_t stop = stops_[i + 1];
    if (read.start != at) {
      if (at >= stop) continue;  // the stretch before ran past this one
      // Up to the stretch's own start first: a guess that names a true member, only not the
      // first one after the boundary, still saves the rest of the stretch.
      StretchRead gap;
      read_members(text_, at, read.start != NOT_FOUND && read.start > at ? read.start : stop,
                   storages_[i], gap);
      if (!take(gap)) return Outcome::Irregular;
      if (closed || at >= stop) continue;
      if (read.start != at) {
        keep_entries(read.entries, storages_[i]);
        read = StretchRead{};
        read.start = at;
        read_members(text_, at, stop, storages_[i], read);
      }
    }
    if (!take(read)) return Outcome::Irregular;
  }
  if (!closed) helmsar_support::die_with_message("the last stretch of the feeds did not close");

  // The command around the feeds, read by the serial reader with an empty feeds object in place.
  std::string rest;
  rest.reserve(feeds_value_ + 2 + (text_.size() - at));
  rest.append(text_.substr(0, feeds_value_));
  rest.append("{}");
  rest.append(text_.substr(at));
  if (!parse_build_command_feeds(rest)) return Outcome::Irregular;

  // Snapshots were read in the order of the text; the map keeps byte order and each key once.
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(feeds.entries.begin(), feeds.entries.end(), by_key);
  auto same_key = [](const auto& a, const auto& b) { return a.first == b.first; };
  if (std::adjacent_find(feeds.entries.begin(), feeds.entries.end(), same_key) !=
      feeds.entries.end())
    return Outcome::Irregular;
  return Outcome::Read;
}

}  // namespace

std::optional<FeedsMap> read_build_command_feeds(std::string_view text,
                                                 std::size_t specified_symbols) {
  const ParallelFeedsOptions options;
  if (specified_symbols < 2 || text.size() < options.min_text_bytes)
    return parse_build_command_feeds(text);
  WorkerPool* pool = WorkerPool::process_pool();
  // No pool (none could be started) or one worker reads no faster than the calling thread.
  if (pool == nullptr || pool->worker_count() < 2) return parse_build_command_feeds(text);
  return read_build_command_feeds(text, *pool, options);
}

std::optional<FeedsMap> read_build_command_feeds(std::string_view text, WorkerPool& pool,
                                                 const ParallelFeedsOptions& options) {
  if (text.size() < options.min_text_bytes) return parse_build_command_feeds(text);
  FeedsMap feeds;
  switch (StretchedRead(text, pool, options).run(feeds)) {
    case Outcome::Read:
      return feeds;
    case Outcome::Irregular:
      return std::nullopt;
    case Outcome::Unsplit:
      break;
  }
  return parse_build_command_feeds(text);
}

}  // namespace helmsar
