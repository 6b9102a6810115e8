// Responses are almost always ASCII: those become a `str` with a single copy, no decoding.
#include "response_text.hpp"

#include <cstring>

#include "helmsar/byte_scan.hpp"

namespace helmsar::binding {

PyObject* utf8_to_str(std::string_view text) {
  auto size = static_cast<Py_ssize_t>(text.size());
  if (bytes::is_ascii(text)) {
    PyObject* result = PyUnicode_New(size, 127);
    if (result == nullptr) return nullptr;
    std::memcpy(PyUnicode_1BYTE_DATA(result), text.data(), text.size());
    return result;
  }
  return PyUnicode_DecodeUTF8(text.data(), size, nullptr);
}

}  // namespace helmsar::binding
