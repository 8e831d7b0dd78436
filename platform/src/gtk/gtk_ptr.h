// SPDX-License-Identifier: MIT
// Owners for GLib, GObject and WebKit handles (GObject references by common/counted_ref.h, the
// rest by common/unique_handle.h), and the hand-over of C++ objects to C callbacks: nothing is
// released by hand, nothing is new'd or deleted. A widget is the exception in kind, not in rule:
// its container (GTK itself, for a window) holds it, and gtk_widget_destroy closes it, which is
// an action, not a release.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "common/counted_ref.h"
#include "common/unique_handle.h"
#include "platform/result.h"

namespace platform::gtk {

// A reference of a GObject: g_object_ref and g_object_unref.
struct g_object_traits {
  template <class T>
  static void retain(T* p) noexcept {
    (void)g_object_ref(p);
  }
  template <class T>
  static void release(T* p) noexcept {
    g_object_unref(p);
  }
};

// One reference to a GObject (GtkWidget aside: GTK owns its toplevels), with the rule of
// common/counted_ref.h: made from a pointer it adopts, retain() keeps one that is only lent. A
// copy is one more reference, so an owner can ride in a std::function (a button's action, an
// answer to a page).
template <class T>
using g_object_ptr = detail::counted_ref<T, g_object_traits>;
using g_string_ptr = detail::unique_pointer<gchar, g_free>;
using g_error_ptr = detail::unique_pointer<GError, g_error_free>;

// What failed, then why in GLib's words: "<what>: <words>", the shape of Win32's error_from
// (win32/text.h). `failure` may be null: some calls fail without saying why.
inline error error_from(std::string_view what, const GError* failure) {
  return error{std::string(what) + ": " + (failure ? failure->message : "no reason given")};
}
using g_bytes_ptr = detail::unique_pointer<GBytes, g_bytes_unref>;
using g_main_loop_ptr = detail::unique_pointer<GMainLoop, g_main_loop_unref>;
// A list GTK made for us (gtk_container_get_children): the cells, not what they point to.
using g_list_ptr = detail::unique_pointer<GList, g_list_free>;
using g_tls_certificate_ptr = g_object_ptr<GTlsCertificate>;
using content_filter_ptr =
    detail::unique_pointer<WebKitUserContentFilter, webkit_user_content_filter_unref>;

// A main-loop source by its id (g_timeout_add, g_unix_fd_add), removed when the owner goes.
// A callback that ends its source by returning G_SOURCE_REMOVE calls release() first.
struct source_traits {
  using pointer = guint;
  static constexpr guint invalid() noexcept { return 0; }
  static void release(guint id) noexcept { g_source_remove(id); }
};
using source_id = detail::unique_handle<source_traits>;

// Takes over a reference the caller already owns (a "transfer full" result): the owner's
// constructor, with the type deduced.
template <class T>
g_object_ptr<T> adopt(T* p) {
  return g_object_ptr<T>(p);
}

// Takes a new reference of an object someone else owns ("transfer none").
template <class T>
g_object_ptr<T> retain(T* p) {
  return g_object_ptr<T>::retain(p);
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
