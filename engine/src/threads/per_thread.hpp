// PerThread: an object of one type for each thread that asks for it, kept on the heap.
#pragma once

#include <pthread.h>

#include <new>

namespace helmsar {

/// The dynamic linker makes a thread's block of a loaded module's `thread_local` variables when
/// the thread first touches one, and ends the process when that allocation fails; the C++ runtime
/// registers the destructor of a `thread_local` object with an allocation that may not fail
/// either. So state a thread keeps lives on the heap, where running out of memory is a
/// std::bad_alloc, made on first use and freed when its thread ends. All the thread holds of it is
/// one pointer in the static TLS block, which is laid out when the module is loaded.
template <class T>
class PerThread {
 public:
  /// This thread's object, made now when it has none. Throws std::bad_alloc when it cannot be.
  static T& get() {
    if (T* object = slot_) return *object;
    return make();
  }

  /// This thread's object, or null when it has not made one.
  [[nodiscard]] static T* find() noexcept { return slot_; }

 private:
  struct Key {
    pthread_key_t key{};
    bool made = false;
    Key() noexcept { made = pthread_key_create(&key, &PerThread::destroy) == 0; }
  };

  static T& make() {
    // One key per type, so that a thread's objects are freed when it ends.
    static const Key key;
    if (!key.made) throw std::bad_alloc();
    T* object = new T();
    if (pthread_setspecific(key.key, object) != 0) {
      delete object;
      throw std::bad_alloc();
    }
    slot_ = object;
    return *object;
  }

  // Runs on the ending thread, so the slot it clears is that thread's.
  static void destroy(void* object) noexcept {
    slot_ = nullptr;
    delete static_cast<T*>(object);
  }

  [[gnu::tls_model("initial-exec")]] static inline constinit thread_local T* slot_ = nullptr;
};

}  // namespace helmsar
