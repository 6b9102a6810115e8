// The document reader: the scanner's grammar walk building values on explicit stacks.
#include "json/json_reader.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/scanner.hpp"

namespace helmsar::json {

namespace {

static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_copyable_v<JsonMember>);
static_assert(sizeof(JsonMember) == 2 * sizeof(JsonValue));

// The finished children of every open container wait on one value stack (an object's as key,
// value, key, value ...) and move into contiguous arena storage when their container closes.
class DocumentBuilder {
 public:
  DocumentBuilder(Arena& arena, std::size_t text_size) : arena_(arena) {
    frames_.reserve(MAX_NESTING);
    values_.resize(std::min<std::size_t>(text_size / 16, 1 << 16) + 16);
  }

  std::expected<void, ScanError> open(Scanner& s, bool object) {
    if (frames_.size() == MAX_NESTING)
      return std::unexpected(s.error_here(JsonErrorCode::RecursionLimitExceeded));
    frames_.push_back({top_, object});
    return {};
  }
  void close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t n = top_ - frame.first;
    const JsonValue* children = values_.data() + frame.first;
    JsonValue closed;
    if (frame.object) {
      JsonMember* members = nullptr;
      std::size_t count = n / 2;
      if (count != 0) {
        members = arena_.allocate_array<JsonMember>(count);
        std::memcpy(static_cast<void*>(members), children, n * sizeof(JsonValue));
        count = finish_object(members, count);
      }
      closed = JsonValue::object(members, count, arena_);
    } else {
      JsonValue* elements = nullptr;
      if (n != 0) {
        elements = arena_.allocate_array<JsonValue>(n);
        std::memcpy(static_cast<void*>(elements), children, n * sizeof(JsonValue));
      }
      closed = JsonValue::array(elements, n, arena_);
    }
    top_ = frame.first;
    slot() = closed;
  }
  bool nested() const { return !frames_.empty(); }
  bool in_object() const { return frames_.back().object; }

  std::expected<void, ScanError> key(Scanner& s) { return string(s); }
  std::expected<void, ScanError> string(Scanner& s) { return s.scan_string(arena_, slot()); }
  std::expected<void, ScanError> number(Scanner& s) { return s.scan_number(slot()); }
  std::expected<void, ScanError> literal(Scanner& s) { return s.scan_literal(slot()); }

  JsonValue root() const { return values_.front(); }

 private:
  struct Frame {
    std::size_t first;  // index of the first child on the value stack
    bool object;
  };

  // The next free place on the value stack; scalars are scanned straight into it.
  JsonValue& slot() {
    if (top_ == values_.size()) values_.resize(values_.size() * 2);
    return values_[top_++];
  }

  Arena& arena_;
  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;  // grown, never shrunk; [0, top_) are in use
  std::size_t top_ = 0;
};

// Values take 16 bytes and members 32, against a few bytes of text each; a first block that
// is never touched costs only address space.
std::size_t arena_reserve(std::size_t text_size) {
  return text_size * 3 + 1024;
}

}  // namespace

std::expected<JsonDocument, JsonError> parse_json(std::string_view text) {
  Arena arena(arena_reserve(text.size()));
  Scanner scanner(text);
  DocumentBuilder builder(arena, text.size());
  if (auto walked = scanner.walk_value(builder); !walked)
    return std::unexpected(scanner.to_json_error(walked.error()));
  scanner.skip_ws();
  if (!scanner.at_end())
    return std::unexpected(
        scanner.to_json_error(scanner.error_here(JsonErrorCode::TrailingCharacters)));
  JsonValue root = builder.root();
  return JsonDocument(std::move(arena), root);
}

}  // namespace helmsar::json
