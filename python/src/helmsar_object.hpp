// The Helmsar class: objects that own one engine each and are driven by JSON commands.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <atomic>
#include <cstdint>

#include "helmsar/engine.hpp"

namespace helmsar::binding {

/// The Python object behind a Helmsar instance.
struct PyHelmsar {
  PyObject_HEAD Engine engine;
  // 0 while free, -1 while a command holds the engine exclusively.
  std::atomic<std::intptr_t> borrow_flag;
  // current_thread_id() of the thread that ran the constructor.
  std::uint64_t owner_thread_id;
};

/// The Helmsar class (a new reference), created on the first call and kept for the life of the
/// process; nullptr with the error set when it cannot be created.
[[nodiscard]] PyObject* helmsar_type();

}  // namespace helmsar::binding
