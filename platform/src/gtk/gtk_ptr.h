// SPDX-License-Identifier: MIT
// Owners for GLib, GObject and WebKit handles, and the hand-over of C++ objects
// to C callbacks: nothing is released by hand, nothing is new'd or deleted.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "common/unique_handle.h"

namespace platform::gtk {

// One reference to a GObject (GtkWidget aside: GTK owns its toplevels).
template <class T>
using g_object_ptr = detail::unique_pointer<T, g_object_unref>;
using g_string_ptr = detail::unique_pointer<gchar, g_free>;
using g_error_ptr = detail::unique_pointer<GError, g_error_free>;
using g_bytes_ptr = detail::unique_pointer<GBytes, g_bytes_unref>;
using g_main_loop_ptr = detail::unique_pointer<GMainLoop, g_main_loop_unref>;
using g_tls_certificate_ptr = g_object_ptr<GTlsCertificate>;
using content_filter_ptr =
    detail::unique_pointer<WebKitUserContentFilter, webkit_user_content_filter_unref>;

// Takes over a reference the caller already owns (a "transfer full" result).
template <class T>
g_object_ptr<T> adopt(T* p) {
  return g_object_ptr<T>(p);
}

// Takes a new reference of an object someone else owns ("transfer none").
template <class T>
g_object_ptr<T> retain(T* p) {
  return g_object_ptr<T>(static_cast<T*>(g_object_ref(p)));
}

// Hands `owned` to a C API as its user data. Whoever receives the data takes it
// back with take_back<T>() exactly once, or lets GLib do so through
// destroy_handed<T> as the API's GDestroyNotify.
template <class T>
gpointer hand_to_c(std::unique_ptr<T> owned) {
  return owned.release();
}
template <class T>
std::unique_ptr<T> take_back(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
void destroy_handed(gpointer data) {
  take_back<T>(data);
}

}  // namespace platform::gtk
