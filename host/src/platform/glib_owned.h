// Owners of the GLib-side references the Linux code holds (the window layer,
// the HTTPS client): each gives its reference back exactly once, on every
// path out.
#pragma once

#include <glib-object.h>

#include <utility>

namespace orvane::host::platform::glib {

// One owned reference to a C object, given back with `Release`.
template <class T, void (*Release)(T*)>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller holds ("transfer full").
  explicit Owned(T* adopted) noexcept : ptr_(adopted) {}
  Owned(Owned&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ptr_, nullptr));
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  T* get() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // Hands the reference on to a callee that takes it over.
  T* release() noexcept { return std::exchange(ptr_, nullptr); }
  void reset(T* adopted = nullptr) noexcept {
    if (ptr_) Release(ptr_);
    ptr_ = adopted;
  }

 private:
  T* ptr_ = nullptr;
};

template <class T>
void unref_object(T* object) {
  g_object_unref(object);
}
inline void free_text(char* text) { g_free(text); }

// Any GObject (a web context, a stream, a pixbuf, ...).
template <class T>
using ObjectRef = Owned<T, &unref_object<T>>;
// A reference to an object the caller does not own: takes one of its own.
template <class T>
ObjectRef<T> add_ref(T* object) {
  return ObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

using BytesRef = Owned<GBytes, &g_bytes_unref>;
using ErrorRef = Owned<GError, &g_error_free>;
using TextRef = Owned<char, &free_text>;  // a string to g_free

}  // namespace orvane::host::platform::glib
