// The Helmsar class: construction from a specification text, `command`, `version`, and release,
// with each object bound to its creating thread and its engine held exclusively by one command.
#include "helmsar_object.hpp"

#include <exception>
#include <expected>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "arguments.hpp"
#include "response_text.hpp"
#include "spec_from_json.hpp"
#include "thread_identity.hpp"

namespace helmsar::binding {

namespace {

inline constexpr Parameter CONSTRUCTOR_PARAMETER{"Helmsar.__new__()", "spec_json"};
inline constexpr Parameter COMMAND_PARAMETER{"Helmsar.command()", "cmd_json"};

inline constexpr const char* SENT_TO_ANOTHER_THREAD =
    "_tavrel_helmsar::PyHelmsar is unsendable, but sent to another thread";
inline constexpr const char* DROPPED_ON_ANOTHER_THREAD =
    "_tavrel_helmsar::PyHelmsar is unsendable, but is being dropped on another thread";

[[nodiscard]] PyHelmsar* as_helmsar(PyObject* object) {
  return reinterpret_cast<PyHelmsar*>(object);
}

// No C++ exception may cross into the interpreter: turn one into the Python error it stands for.
// Only the constructor needs this, and it has changed nothing when one arrives.
void set_error_from_exception(std::exception_ptr caught) {
  try {
    std::rethrow_exception(std::move(caught));
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

// Holds the exclusive borrow taken by `command` and gives it back on every way out.
class Borrow {
 public:
  explicit Borrow(PyHelmsar& object) : flag_(object.borrow_flag) {}
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() {
    if (held_) flag_.store(0, std::memory_order_release);
  }

  [[nodiscard]] bool try_take() {
    std::intptr_t free = 0;
    held_ = flag_.compare_exchange_strong(free, -1, std::memory_order_acquire);
    return held_;
  }

 private:
  std::atomic<std::intptr_t>& flag_;
  bool held_ = false;
};

void helmsar_dealloc(PyObject* self) {
  PyHelmsar* object = as_helmsar(self);
  PyTypeObject* type = Py_TYPE(self);
  if (object->owner_thread_id == current_thread_id()) {
    std::destroy_at(&object->engine);
  } else {
    // Another thread may never touch the engine, not even to free it: leak it and say so.
#if PY_VERSION_HEX >= 0x030C0000
    PyObject* pending = PyErr_GetRaisedException();
#else
    PyObject* pending_type = nullptr;
    PyObject* pending_value = nullptr;
    PyObject* pending_traceback = nullptr;
    PyErr_Fetch(&pending_type, &pending_value, &pending_traceback);
#endif
    PyErr_SetString(PyExc_RuntimeError, DROPPED_ON_ANOTHER_THREAD);
    PyErr_WriteUnraisable(nullptr);
#if PY_VERSION_HEX >= 0x030C0000
    PyErr_SetRaisedException(pending);
#else
    PyErr_Restore(pending_type, pending_value, pending_traceback);
#endif
  }
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* helmsar_command(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames) {
  PyObject* argument = parse_fastcall_argument(COMMAND_PARAMETER, args, nargsf, kwnames);
  if (argument == nullptr) return nullptr;
  PyHelmsar* object = as_helmsar(self);
  if (object->owner_thread_id != current_thread_id()) {
    PyErr_SetString(PyExc_RuntimeError, SENT_TO_ANOTHER_THREAD);
    return nullptr;
  }
  Borrow borrow(*object);
  if (!borrow.try_take()) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return nullptr;
  }
  std::optional<std::string_view> text = argument_text(COMMAND_PARAMETER, argument);
  if (!text) return nullptr;
  // The interpreter lock stays held: the engine never calls back into Python, and a build's
  // worker threads touch no Python object.
  std::expected<CommandOutcome, OutOfMemory> outcome = run_command(object->engine, *text);
  if (!outcome) return PyErr_NoMemory();
  PyObject* response = utf8_to_str(outcome->response);
  // A caller that gets an exception instead of the response finds the object as it was.
  if (response == nullptr) return nullptr;
  std::move(outcome->change).apply_to(object->engine);
  return response;
}

PyObject* helmsar_version(PyObject*, PyObject*) {
  return PyUnicode_FromStringAndSize(VERSION.data(), static_cast<Py_ssize_t>(VERSION.size()));
}

PyMethodDef helmsar_methods[] = {
    {
        .ml_name = "command",
        .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(helmsar_command)),
        .ml_flags = METH_FASTCALL | METH_KEYWORDS,
        .ml_doc = "command($self, cmd_json)\n--\n\n"
                  "Apply a command JSON and return the resulting response JSON.",
    },
    {
        .ml_name = "version",
        .ml_meth = helmsar_version,
        .ml_flags = METH_NOARGS | METH_STATIC,
        .ml_doc = "version()\n--\n\nThe library version.",
    },
    {nullptr, nullptr, 0, nullptr},
};

PyObject* helmsar_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* argument = parse_tuple_argument(CONSTRUCTOR_PARAMETER, args, kwargs);
  if (argument == nullptr) return nullptr;
  std::optional<std::string_view> text = argument_text(CONSTRUCTOR_PARAMETER, argument);
  if (!text) return nullptr;
  try {
    std::expected<ContextSpec, EngineError> spec = spec_from_json(*text);
    if (!spec) {
      std::string message;
      format_engine_error(spec.error(), message);
      PyObject* value =
          PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
      if (value == nullptr) return nullptr;
      PyErr_SetObject(PyExc_ValueError, value);
      Py_DECREF(value);
      return nullptr;
    }
    Engine engine{std::move(*spec), std::nullopt};
    // On failure the prepared engine is released as it goes out of scope.
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    PyHelmsar* object = as_helmsar(self);
    std::construct_at(&object->engine, std::move(engine));
    std::construct_at(&object->borrow_flag, 0);
    object->owner_thread_id = current_thread_id();
    return self;
  } catch (...) {
    set_error_from_exception(std::current_exception());
    return nullptr;
  }
}

PyType_Slot helmsar_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "Helmsar(spec_json)\n--\n\n"
                    "A helmsar instance driven by JSON commands.\n\n"
                    "`unsendable`: a handle owns a mutable spec and the last-built context, so it\n"
                    "is bound to the thread that created it.")},
    {Py_tp_new, reinterpret_cast<void*>(helmsar_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(helmsar_dealloc)},
    {Py_tp_methods, helmsar_methods},
    {0, nullptr},
};

// No Py_TPFLAGS_BASETYPE: Python code cannot derive from the class.
PyType_Spec helmsar_spec = {
    .name = "builtins.Helmsar",
    .basicsize = sizeof(PyHelmsar),
    .itemsize = 0,
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    .slots = helmsar_slots,
};

// The class object of the process; it outlives every module object that refers to it.
PyObject* cached_type = nullptr;

}  // namespace

PyObject* helmsar_type() {
  if (cached_type == nullptr) {
    cached_type = PyType_FromSpec(&helmsar_spec);
    if (cached_type == nullptr) return nullptr;
  }
  return Py_NewRef(cached_type);
}

}  // namespace helmsar::binding
