// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk_ptr.h"
#include "launch_capture.h"
#include "platform/app.h"

namespace platform::gtk {

// Puts a web view's navigations and pop-up requests to the window's hooks.
//
// WebKitGTK's policy signal fires for frames as well as for the page and does
// not say which. Non-web targets are decided there directly. A web target that
// the hook refuses is let through only as far as a one-URL content rule that
// blocks it as a top-frame document: if the load fails on that rule, it was the
// page's own navigation and what the hook handed to the launcher is opened now;
// if it was a frame, the rule does not apply, the frame loads, and the hand-off
// is dropped.
class link_hooks {
 public:
  link_hooks(WebKitWebView* view, webview_request& hooks, const std::string& filter_folder);
  ~link_hooks();
  link_hooks(const link_hooks&) = delete;
  link_hooks& operator=(const link_hooks&) = delete;

  struct pending_block;

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);

  void decide_navigation(WebKitPolicyDecision* decision);
  void block_as_top_frame(WebKitPolicyDecision* decision, std::string uri,
                          std::vector<std::string> launches);
  void retire(pending_block* block, bool open_launches);

  WebKitWebView* m_view;
  webview_request& m_hooks;
  g_object_ptr<WebKitUserContentFilterStore> m_filter_store;
  // Shared with the rule compilation in flight, which may outlive this object.
  std::vector<std::shared_ptr<pending_block>> m_pending;
  unsigned m_serial = 0;
};

}  // namespace platform::gtk
