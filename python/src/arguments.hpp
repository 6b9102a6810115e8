// The argument parser shared by the constructor and `command`: one required `str` parameter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string_view>

namespace helmsar::binding {

/// A function that takes exactly one parameter, as its TypeError texts name them.
struct Parameter {
  const char* function;  // as callers see it, e.g. "Helmsar.command()"
  const char* name;      // e.g. "cmd_json"
};

/// The argument of a METH_FASTCALL | METH_KEYWORDS call (borrowed), or nullptr with a TypeError.
[[nodiscard]] PyObject* parse_fastcall_argument(const Parameter& parameter, PyObject* const* args,
                                                Py_ssize_t nargsf, PyObject* kwnames);

/// The argument of a call given as a tuple and an optional dict (borrowed), or nullptr with a
/// TypeError.
[[nodiscard]] PyObject* parse_tuple_argument(const Parameter& parameter, PyObject* args,
                                             PyObject* kwargs);

/// The UTF-8 bytes of a `str` argument (or of a `str` subclass), borrowed from the object, which
/// caches them; nullopt with the error set, noted "while processing '<name>'", otherwise.
[[nodiscard]] std::optional<std::string_view> argument_text(const Parameter& parameter,
                                                            PyObject* value);

}  // namespace helmsar::binding
