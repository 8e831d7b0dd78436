// SPDX-License-Identifier: MIT
#include "offline_fallback_gtk.h"

#include <memory>

#include "gtk_ptr.h"

namespace platform::gtk {

bool is_network_failure(const char* uri, const GError* failure) {
  if (!uri || !failure) return false;
  if (!g_str_has_prefix(uri, "http://") && !g_str_has_prefix(uri, "https://")) return false;
  // Stopped by the user or a new load, turned into a download, refused by a rule or a policy:
  // the page as it was stays.
  if (failure->domain == WEBKIT_NETWORK_ERROR) {
    return failure->code != WEBKIT_NETWORK_ERROR_CANCELLED;
  }
  if (failure->domain == G_IO_ERROR) return failure->code != G_IO_ERROR_CANCELLED;
  if (failure->domain == WEBKIT_POLICY_ERROR || failure->domain == WEBKIT_DOWNLOAD_ERROR ||
      failure->domain == WEBKIT_PLUGIN_ERROR) {
    return false;
  }
  // Resolver, TLS and HTTP-layer failures come in their own domains; all mean "not reached".
  return true;
}

void fall_back_to_start_page(WebKitWebView* view, std::string start_page) {
  using page = std::string;
  g_signal_connect_data(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* failure,
                     gpointer data) -> gboolean {
        if (!is_network_failure(uri, failure)) return FALSE;
        webkit_web_view_load_uri(v, static_cast<page*>(data)->c_str());
        return TRUE;  // no error page
      }),
      hand_to_c(std::make_unique<page>(std::move(start_page))),
      +[](gpointer data, GClosure*) { destroy_handed<page>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace platform::gtk
