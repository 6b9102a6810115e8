// Responses are almost always ASCII: those become a `str` with a single copy, no decoding.
#include "response_text.hpp"

#include <cstdint>
#include <cstring>

namespace helmsar::binding {

namespace {

[[nodiscard]] bool is_ascii(std::string_view text) noexcept {
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  const char* p = text.data();
  const char* end = p + text.size();
  // Eight bytes at a time; any byte with its top bit set ends the fast path.
  for (; end - p >= 8; p += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if ((word & HIGH_BITS) != 0) return false;
  }
  for (; p < end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

}  // namespace

PyObject* utf8_to_str(std::string_view text) {
  auto size = static_cast<Py_ssize_t>(text.size());
  if (is_ascii(text)) {
    PyObject* result = PyUnicode_New(size, 127);
    if (result == nullptr) return nullptr;
    std::memcpy(PyUnicode_1BYTE_DATA(result), text.data(), text.size());
    return result;
  }
  return PyUnicode_DecodeUTF8(text.data(), size, nullptr);
}

}  // namespace helmsar::binding
