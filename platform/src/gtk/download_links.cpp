// SPDX-License-Identifier: MIT
#include "download_links.h"

#include <string>

#include "common/download_links.h"
#include "gtk_ptr.h"

namespace platform::gtk {

namespace {

// A world of our own: the page can neither see the listener nor post to the handler.
constexpr char world[] = "kasbelo-download-links";
constexpr char handler[] = "kasbeloDownloadLink";

// After the page's own listeners (bubbling, on the window): a link whose click the page
// cancelled stays cancelled. The link is followed by no navigation; the native side checks it
// again. A pop-up (it has an opener) shares this script but not the window: WebKit keeps it.
constexpr char script[] = R"js(
addEventListener('click', (event) => {
  if (event.defaultPrevented || window.opener || event.button !== 0) return;
  const link = event.target instanceof Element ? event.target.closest('a[download]') : null;
  if (!link || link.origin !== location.origin || !/^https?:$/.test(link.protocol)) return;
  event.preventDefault();
  window.webkit.messageHandlers.kasbeloDownloadLink.postMessage(link.href);
});
)js";

void on_link(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  g_string_ptr link(jsc_value_to_string(value));
  const char* page = webkit_web_view_get_uri(view);
  if (!link || !page || !detail::is_own_download_link(link.get(), page)) return;
  // Goes through the download keeper and the page's allowance as any other download.
  const auto started = adopt(webkit_web_view_download_uri(view, link.get()));
}

}  // namespace

void take_download_links(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The manager lives as long as the view: the handler goes with both.
  g_signal_connect_object(manager, (std::string("script-message-received::") + handler).c_str(),
                          G_CALLBACK(&on_link), view, GConnectFlags(0));
  if (!webkit_user_content_manager_register_script_message_handler_in_world(manager, handler,
                                                                            world)) {
    return;
  }
  const detail::unique_pointer<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new_for_world(script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                       nullptr));
  webkit_user_content_manager_add_script(manager, user_script.get());
}

}  // namespace platform::gtk
