// SPDX-License-Identifier: MIT
// Owning pointers for GLib and GObject handles: nothing is released by hand.
#pragma once

#include <glib-object.h>

#include <memory>

namespace platform::gtk {

struct g_object_unref_deleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct g_free_deleter {
  void operator()(gpointer p) const { g_free(p); }
};

template <class T>
using g_object_ptr = std::unique_ptr<T, g_object_unref_deleter>;
using g_string_ptr = std::unique_ptr<gchar, g_free_deleter>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
g_object_ptr<T> adopt(T* p) {
  return g_object_ptr<T>(p);
}

}  // namespace platform::gtk
