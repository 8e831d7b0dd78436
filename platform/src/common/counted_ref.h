// SPDX-License-Identifier: MIT
// The one owner of a counted reference (a GObject, a COM interface): one rule on every
// backend. Made from a raw pointer it ADOPTS, taking over the reference the caller holds (a
// "transfer full" result, a new object, an out parameter); a pointer that is only lent (a
// "transfer none" result, a callback's argument, `this`) is kept with an explicit retain().
// A copy is one more reference, a move hands the one held over. Each backend names its kind
// with an alias: gtk/gtk_ptr.h (g_object_ptr), win32/com.h (com_ptr).
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform::detail {

// Traits describe one kind of counted object:
//   static void retain(T* p) noexcept;     adds a reference (g_object_ref, AddRef)
//   static void release(T* p) noexcept;    gives one back (g_object_unref, Release)
// and, optionally, a way to another interface of the same object, for as<U>():
//   template <class U> static U* query(T* p) noexcept;   a new reference, or null
template <class T, class Traits>
class counted_ref {
 public:
  counted_ref() noexcept = default;
  counted_ref(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): as a pointer
  // Adopts `p`: takes over the caller's reference, adds none.
  explicit counted_ref(T* p) noexcept : m_p(p) {}
  // Keeps a pointer someone else owns: adds a reference of its own.
  [[nodiscard]] static counted_ref retain(T* p) noexcept {
    if (p) Traits::retain(p);
    return counted_ref(p);
  }

  counted_ref(const counted_ref& other) noexcept : counted_ref(retain(other.m_p)) {}
  counted_ref(counted_ref&& other) noexcept : m_p(other.release()) {}
  // From an owner of a derived type (a COM object to one of its interfaces).
  template <class U>
  requires std::is_convertible_v<U*, T*> counted_ref(const counted_ref<U, Traits>& other)
  noexcept  // NOLINT(google-explicit-constructor)
      : counted_ref(retain(other.get())) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> counted_ref(counted_ref<U, Traits>&& other)
  noexcept  // NOLINT(google-explicit-constructor)
      : m_p(other.release()) {}
  counted_ref& operator=(counted_ref other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~counted_ref() { reset(); }

  T* get() const noexcept { return m_p; }
  T* operator->() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }

  // Gives the reference held to the caller without releasing it (an out parameter of ours,
  // user data a C API frees later).
  [[nodiscard]] T* release() noexcept { return std::exchange(m_p, nullptr); }
  // Releases what is held and adopts `p` instead.
  void reset(T* p = nullptr) noexcept {
    if (T* old = std::exchange(m_p, p)) Traits::release(old);
  }
  // The slot for a C out parameter (T**) that writes a reference the caller then owns:
  // releases what is held first.
  T** put() noexcept {
    reset();
    return &m_p;
  }

  // Another interface of the same object, as a reference of its own; empty when the object
  // has none or nothing is held.
  template <class U>
  counted_ref<U, Traits> as() const noexcept requires requires(T* p) {
    Traits::template query<U>(p);
  }
  { return counted_ref<U, Traits>(m_p ? Traits::template query<U>(m_p) : nullptr); }

 private:
  T* m_p = nullptr;
};

}  // namespace platform::detail
