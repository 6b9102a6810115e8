// The document reader: the scanner's grammar walk building values on explicit stacks.
#include "json/json_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/scanner.hpp"

namespace helmsar::json {

namespace {

static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_copyable_v<JsonMember>);
static_assert(sizeof(JsonMember) == 2 * sizeof(JsonValue));

template <class T>
T load(const char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Equal bytes of one length; record keys are short, where two overlapping loads per side beat a
// library call.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
           load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
           load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
  }
  if (n >= 2) {
    return load<std::uint16_t>(a) == load<std::uint16_t>(b) &&
           load<std::uint16_t>(a + n - 2) == load<std::uint16_t>(b + n - 2);
  }
  return n == 0 || *a == *b;
}

// The records of a list repeat one key sequence. Remembering, per member count, the last
// sequence and the order that sorts it turns sorting each further record into one pass of
// equality tests, and the members go straight from the value stack to their sorted places.
class ShapeCache {
 public:
  static constexpr std::size_t MAX_MEMBERS = 8;

  /// Writes the `count` members of `children` (key, value, key, value ...) into `members` in key
  /// order. False, with nothing written, when the object is too large or repeats a key: the
  /// general path handles it.
  bool gather(const JsonValue* children, std::size_t count, JsonMember* members) {
    if (count > MAX_MEMBERS) return false;
    Shape& shape = shapes_[count];
    if (!shape.known || !matches(shape, children, count)) {
      if (!learn(shape, children, count)) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t from = 2 * std::size_t{shape.order[i]};
      members[i] = JsonMember{children[from], children[from + 1]};
    }
    return true;
  }

 private:
  struct Shape {
    std::string_view keys[MAX_MEMBERS];  // in text order; they view the text or the arena
    std::uint8_t order[MAX_MEMBERS];     // text index of each member in key order
    bool known = false;
  };

  static bool matches(const Shape& shape, const JsonValue* children, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view key = children[2 * i].as_string();
      const std::string_view known = shape.keys[i];
      if (key.size() != known.size() || !same_bytes(key.data(), known.data(), key.size()))
        return false;
    }
    return true;
  }

  // A stable insertion sort of the text indices; string_view compares bytes as unsigned.
  static bool learn(Shape& shape, const JsonValue* children, std::size_t count) {
    shape.known = false;
    std::uint8_t order[MAX_MEMBERS];
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view key = children[2 * i].as_string();
      std::size_t j = i;
      for (; j > 0 && key < children[2 * std::size_t{order[j - 1]}].as_string(); --j)
        order[j] = order[j - 1];
      order[j] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 1; i < count; ++i) {
      if (children[2 * std::size_t{order[i - 1]}].as_string() ==
          children[2 * std::size_t{order[i]}].as_string())
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      shape.keys[i] = children[2 * i].as_string();
      shape.order[i] = order[i];
    }
    shape.known = true;
    return true;
  }

  Shape shapes_[MAX_MEMBERS + 1];
};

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
        if (!shapes_.gather(children, count, members)) {
          std::memcpy(static_cast<void*>(members), children, n * sizeof(JsonValue));
          count = finish_object(members, count);
        }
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

  // Scalars are most of a document: the walk keeps them inline whatever its size.
  [[gnu::always_inline]] std::expected<void, ScanError> key(Scanner& s) { return string(s); }
  [[gnu::always_inline]] std::expected<void, ScanError> string(Scanner& s) {
    return s.scan_string(arena_, slot());
  }
  [[gnu::always_inline]] std::expected<void, ScanError> number(Scanner& s) {
    return s.scan_number(slot());
  }
  [[gnu::always_inline]] std::expected<void, ScanError> literal(Scanner& s) {
    return s.scan_literal(slot());
  }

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
  ShapeCache shapes_;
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
