// Turning the engine's UTF-8 responses into Python strings.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string_view>

namespace helmsar::binding {

/// A new `str` holding the UTF-8 text, or nullptr with the error set.
[[nodiscard]] PyObject* utf8_to_str(std::string_view text);

}  // namespace helmsar::binding
