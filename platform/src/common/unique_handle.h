// SPDX-License-Identifier: MIT
// The one owner shape for native handles: a traits type says what the handle is, which value
// holds nothing and how it is given back. Each backend names its kinds with aliases:
// gtk/gtk_ptr.h (GLib memory, main-loop sources), posix/unique_fd.h (file descriptors),
// win32/win32_handle.h (kernel objects, windows, GDI objects, modules, LocalAlloc and
// CoTaskMemAlloc memory), win32/com.h (CoTaskMem strings, the COM apartment of a thread).
// Counted references (GObjects, COM interfaces) have their own owner, which copies share:
// common/counted_ref.h. Nothing is released by hand.
#pragma once

#include <type_traits>
#include <utility>

namespace platform::detail {

// Traits describe one kind of handle:
//   using pointer = ...;                        the native type (a pointer, an integer, a flag)
//   static pointer invalid() noexcept;          the value that owns nothing
//   static void release(pointer h) noexcept;    gives back a valid handle
// For example, a POSIX file descriptor:
//   struct fd_traits {
//     using pointer = int;
//     static constexpr int invalid() noexcept { return -1; }
//     static void release(int fd) noexcept { ::close(fd); }
//   };
template <class Traits>
class unique_handle {
 public:
  using pointer = typename Traits::pointer;

  unique_handle() noexcept = default;
  // Takes over `h`, which the caller owned (a "transfer full" result).
  explicit unique_handle(pointer h) noexcept : m_value(h) {}
  unique_handle(unique_handle&& other) noexcept : m_value(other.release()) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  ~unique_handle() { reset(); }

  pointer get() const noexcept { return m_value; }
  explicit operator bool() const noexcept { return m_value != Traits::invalid(); }
  pointer operator->() const noexcept requires std::is_pointer_v<pointer> { return m_value; }

  // Gives up ownership without releasing: for APIs that take it over.
  [[nodiscard]] pointer release() noexcept { return std::exchange(m_value, Traits::invalid()); }
  // Releases what is held and owns `h` instead.
  void reset(pointer h = Traits::invalid()) noexcept {
    pointer old = std::exchange(m_value, h);
    if (old != Traits::invalid()) Traits::release(old);
  }
  // The slot for a C out-parameter (GError**, HANDLE*, void** of QueryInterface):
  // releases what is held first, then owns what the call writes.
  pointer* put() noexcept {
    reset();
    return &m_value;
  }

 private:
  pointer m_value = Traits::invalid();
};

// Traits of a pointer handle that `Release` gives back, with null owning nothing.
template <class T, auto Release>
struct pointer_traits {
  using pointer = T*;
  static constexpr pointer invalid() noexcept { return nullptr; }
  static void release(pointer p) noexcept { Release(p); }
};

template <class T, auto Release>
using unique_pointer = unique_handle<pointer_traits<T, Release>>;

}  // namespace platform::detail
