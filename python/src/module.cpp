// The native module tavrel_helmsar._tavrel_helmsar: multi-phase initialisation that adds
// `__version__` and the Helmsar class.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "helmsar/engine.hpp"
#include "helmsar_object.hpp"

namespace helmsar::binding {

namespace {

// Sets the attribute and lists its name in the module's `__all__`, creating the list if needed.
// Steals `value`.
[[nodiscard]] int add_public(PyObject* module, const char* name, PyObject* value) {
  if (value == nullptr) return -1;
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (all == nullptr) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) {
      Py_DECREF(value);
      return -1;
    }
    PyErr_Clear();
    all = PyList_New(0);
    if (all == nullptr || PyObject_SetAttrString(module, "__all__", all) < 0) {
      Py_XDECREF(all);
      Py_DECREF(value);
      return -1;
    }
  }
  if (!PyList_Check(all)) {
    PyErr_Format(PyExc_TypeError, "__all__ must be a list, not '%s'", Py_TYPE(all)->tp_name);
    Py_DECREF(all);
    Py_DECREF(value);
    return -1;
  }
  PyObject* name_object = PyUnicode_FromString(name);
  int status = name_object == nullptr ? -1 : PyList_Append(all, name_object);
  Py_XDECREF(name_object);
  Py_DECREF(all);
  if (status == 0) status = PyModule_AddObjectRef(module, name, value);
  Py_DECREF(value);
  return status;
}

// The class, or nullptr with a RuntimeError whose cause is the reason it could not be made.
[[nodiscard]] PyObject* class_or_initialization_error() {
  PyObject* type = helmsar_type();
  if (type != nullptr) return type;
  PyObject* cause_type = nullptr;
  PyObject* cause = nullptr;
  PyObject* cause_traceback = nullptr;
  PyErr_Fetch(&cause_type, &cause, &cause_traceback);
  PyErr_NormalizeException(&cause_type, &cause, &cause_traceback);
  if (cause != nullptr && cause_traceback != nullptr) {
    PyException_SetTraceback(cause, cause_traceback);
  }
  Py_XDECREF(cause_type);
  Py_XDECREF(cause_traceback);
  PyErr_SetString(PyExc_RuntimeError, "An error occurred while initializing class Helmsar");
  if (cause == nullptr) return nullptr;
  PyObject* error_type = nullptr;
  PyObject* error = nullptr;
  PyObject* error_traceback = nullptr;
  PyErr_Fetch(&error_type, &error, &error_traceback);
  PyErr_NormalizeException(&error_type, &error, &error_traceback);
  PyException_SetContext(error, Py_NewRef(cause));
  PyException_SetCause(error, cause);
  PyErr_Restore(error_type, error, error_traceback);
  return nullptr;
}

int exec_module(PyObject* module) {
  PyObject* version =
      PyUnicode_FromStringAndSize(VERSION.data(), static_cast<Py_ssize_t>(VERSION.size()));
  if (add_public(module, "__version__", version) < 0) return -1;
  if (add_public(module, "Helmsar", class_or_initialization_error()) < 0) return -1;
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
#if PY_VERSION_HEX >= 0x030C0000
    // The class object is shared by the whole process, so it cannot serve several interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#if PY_VERSION_HEX >= 0x030D0000
    // The class cache and the command path rely on the interpreter lock being held.
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_tavrel_helmsar",
    .m_doc = "The native module (`tavrel_helmsar._tavrel_helmsar`).",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

}  // namespace helmsar::binding

PyMODINIT_FUNC PyInit__tavrel_helmsar() {
  return PyModuleDef_Init(&helmsar::binding::module_definition);
}
