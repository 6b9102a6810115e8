// Object members in key order, and member lookup.
#include "json/json_value.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace helmsar::json {

namespace {

// Records and other small objects: a stable insertion sort needs no memory and few compares.
inline constexpr std::size_t INSERTION_SORT_MAX = 24;

// Unsigned byte order with a prefix first: char_traits<char> compares as unsigned char.
std::string_view key_of(const JsonMember& m) {
  return m.key.as_string();
}

// Record keys are short and usually differ in their first byte, where a library memcmp call
// costs more than the comparison itself.
bool key_less(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

void insertion_sort(JsonMember* members, std::size_t count) {
  for (std::size_t i = 1; i < count; ++i) {
    JsonMember moving = members[i];
    const std::string_view key = key_of(moving);
    std::size_t j = i;
    for (; j > 0 && key_less(key, key_of(members[j - 1])); --j) members[j] = members[j - 1];
    members[j] = moving;
  }
}

// Sorting by (key, text position) keeps repeats in text order without stable_sort's buffer.
void sort_by_key_then_position(JsonMember* members, std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [members](std::size_t a, std::size_t b) {
    int c = key_of(members[a]).compare(key_of(members[b]));
    return c < 0 || (c == 0 && a < b);
  });
  std::vector<JsonMember> sorted(count);
  for (std::size_t i = 0; i < count; ++i) sorted[i] = members[order[i]];
  std::copy(sorted.begin(), sorted.end(), members);
}

}  // namespace

std::size_t finish_object(JsonMember* members, std::size_t count) {
  if (count < 2) return count;
  bool in_order = true;
  for (std::size_t i = 1; i < count && in_order; ++i)
    in_order = key_less(key_of(members[i - 1]), key_of(members[i]));
  if (in_order) return count;
  if (count <= INSERTION_SORT_MAX) {
    insertion_sort(members, count);
  } else {
    sort_by_key_then_position(members, count);
  }
  // Repeats are adjacent and in text order: keep the last of each run.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && !key_less(key_of(members[i]), key_of(members[i + 1]))) continue;
    members[kept++] = members[i];
  }
  return kept;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  std::span<const JsonMember> members = as_object();
  auto it = std::lower_bound(
      members.begin(), members.end(), key,
      [](const JsonMember& m, std::string_view k) { return m.key.as_string() < k; });
  if (it == members.end() || it->key.as_string() != key) return nullptr;
  return &it->value;
}

}  // namespace helmsar::json
