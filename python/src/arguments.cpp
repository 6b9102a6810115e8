// One parser for the single `str` parameter of the constructor and of `command`, with the
// TypeError texts users see (PyArg_Parse* words them differently).
#include "arguments.hpp"

namespace helmsar::binding {

namespace {

[[nodiscard]] bool is_parameter_name(const Parameter& parameter, PyObject* keyword) {
  return PyUnicode_Check(keyword) && PyUnicode_CompareWithASCIIString(keyword, parameter.name) == 0;
}

// Resolves the one argument from the positionals and the keywords, checking in the order callers
// expect: too many positionals, then each keyword in turn, then a missing argument.
template <typename ForEachKeyword>
[[nodiscard]] PyObject* resolve(const Parameter& parameter, Py_ssize_t positional_count,
                                PyObject* first_positional, ForEachKeyword for_each_keyword) {
  if (positional_count > 1) {
    PyErr_Format(PyExc_TypeError, "%s takes 1 positional arguments but %zd were given",
                 parameter.function, positional_count);
    return nullptr;
  }
  PyObject* found = positional_count == 1 ? first_positional : nullptr;
  bool ok = for_each_keyword([&](PyObject* keyword, PyObject* value) {
    if (!is_parameter_name(parameter, keyword)) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                   parameter.function, keyword);
      return false;
    }
    if (found != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", parameter.function,
                   parameter.name);
      return false;
    }
    found = value;
    return true;
  });
  if (!ok) return nullptr;
  if (found == nullptr) {
    PyErr_Format(PyExc_TypeError, "%s missing 1 required positional argument: '%s'",
                 parameter.function, parameter.name);
  }
  return found;
}

// Adds "while processing '<name>'" to the exception object; an add_note failure is dropped so the
// original error still reaches the caller.
void add_processing_note(PyObject* exception, const Parameter& parameter) {
  // Made by the interpreter, so that running out of memory here is a Python error like any other.
  PyObject* note = PyUnicode_FromFormat("while processing '%s'", parameter.name);
  if (note == nullptr) {
    PyErr_Clear();
    return;
  }
  PyObject* result = PyObject_CallMethod(exception, "add_note", "O", note);
  Py_DECREF(note);
  if (result == nullptr) {
    PyErr_Clear();
    return;
  }
  Py_DECREF(result);
}

// Adds the note to the exception currently set.
void add_processing_note_to_pending_error(const Parameter& parameter) {
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* exception = PyErr_GetRaisedException();
  add_processing_note(exception, parameter);
  PyErr_SetRaisedException(exception);
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr) add_processing_note(value, parameter);
  PyErr_Restore(type, value, traceback);
#endif
}

// Sets the TypeError for an argument that is not a str, naming the argument's type.
void set_not_a_str_error(const Parameter& parameter, PyObject* value) {
  PyObject* message = nullptr;
  if (value == Py_None) {
    message = PyUnicode_FromString("'None' is not an instance of 'str'");
  } else {
    PyObject* type_name = PyType_GetQualName(Py_TYPE(value));
    if (type_name == nullptr) return;
    message = PyUnicode_FromFormat("'%U' object is not an instance of 'str'", type_name);
    Py_DECREF(type_name);
  }
  if (message == nullptr) return;
  PyObject* exception = PyObject_CallOneArg(PyExc_TypeError, message);
  Py_DECREF(message);
  if (exception == nullptr) return;
  add_processing_note(exception, parameter);
  PyErr_SetObject(PyExc_TypeError, exception);
  Py_DECREF(exception);
}

}  // namespace

PyObject* parse_fastcall_argument(const Parameter& parameter, PyObject* const* args,
                                  Py_ssize_t nargsf, PyObject* kwnames) {
  Py_ssize_t positional_count = PyVectorcall_NARGS(static_cast<size_t>(nargsf));
  PyObject* first = positional_count > 0 ? args[0] : nullptr;
  return resolve(parameter, positional_count, first, [&](auto&& visit) {
    if (kwnames == nullptr) return true;
    Py_ssize_t keyword_count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < keyword_count; ++i) {
      if (!visit(PyTuple_GET_ITEM(kwnames, i), args[positional_count + i])) return false;
    }
    return true;
  });
}

PyObject* parse_tuple_argument(const Parameter& parameter, PyObject* args, PyObject* kwargs) {
  Py_ssize_t positional_count = PyTuple_GET_SIZE(args);
  PyObject* first = positional_count > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  return resolve(parameter, positional_count, first, [&](auto&& visit) {
    if (kwargs == nullptr) return true;
    Py_ssize_t position = 0;
    PyObject* keyword = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(kwargs, &position, &keyword, &value)) {
      if (!visit(keyword, value)) return false;
    }
    return true;
  });
}

std::optional<std::string_view> argument_text(const Parameter& parameter, PyObject* value) {
  if (!PyUnicode_Check(value)) {
    set_not_a_str_error(parameter, value);
    return std::nullopt;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (data == nullptr) {
    // Lone surrogates: keep the interpreter's UnicodeEncodeError and say which argument it was.
    add_processing_note_to_pending_error(parameter);
    return std::nullopt;
  }
  return std::string_view(data, static_cast<std::size_t>(size));
}

}  // namespace helmsar::binding
