// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/link_events.h"
#include "gtk_ptr.h"
#include "platform/app.h"

namespace platform::gtk {

// The presses in a window's web view and every pop-up descending from it, with what each may
// still do: shared, so that a page cannot multiply its hand-offs across views.
struct press_gestures {
  std::uint64_t serial = 1;  // bumped by every press of a mouse button, key or finger
  detail::gesture_gate gate;
};

// Puts a web view's navigations and pop-up requests to the window's hooks.
//
// WebKitGTK's policy signal fires for frames as well as for the page and does not say which, yet
// only the page's own navigations may leave for the system. A refused target is therefore let
// through only as far as a failure that WebKit reports for the page alone ("load-failed"): a web
// target meets a one-URL content rule that blocks it as a top-frame document, any other scheme
// fails by itself. On that failure, the URL the hook named is handed over; a frame's load never
// fails that way, and its hand-off is dropped.
//
// A link to a kind of program the store does not usually send people to (ask_first) is handed
// over only after the merchant's yes to our question above the page (link_bars.h); a hand-off
// that nothing opens is told there too. Launches never wait: the event returns at once.
//
// URLs reach the system only for a real user gesture (a press in one of the views that WebKit
// also reports as a gesture), at most one URL and one pop-up per press.
//
// Pop-ups get hooks of their own: every navigation in them is put to the navigation hook and
// then to the new-window hook, so a pop-up only ever shows what may open in one.
class link_hooks {
 public:
  // Puts a pop-up's new view into its new window, with whatever a view carries around it.
  using popup_fitter = std::function<void(GtkWindow* popup, WebKitWebView* view)>;

  link_hooks(WebKitWebView* view, webview_request& hooks, std::string filter_folder,
             std::shared_ptr<press_gestures> gestures, bool is_popup, popup_fitter fit_popup);
  ~link_hooks();
  link_hooks(const link_hooks&) = delete;
  link_hooks& operator=(const link_hooks&) = delete;

  struct pending_block;

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*,
                                 gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self);

  void decide_navigation(WebKitPolicyDecision* decision);
  void remember_allowed(const std::string& uri);
  void hold_until_failure(WebKitPolicyDecision* decision, const std::string& uri,
                          std::vector<std::string> redirected_from, std::string hand_off,
                          bool ask_first, bool needs_rule);
  // The press a WebKit action belongs to: none unless WebKit also calls it a gesture.
  detail::gesture gesture_of(WebKitNavigationAction* action) const;
  void retire(pending_block* block, bool hand_over);
  GtkWidget* make_popup(WebKitWebView* opener);

  WebKitWebView* m_view;
  webview_request& m_hooks;
  std::string m_filter_folder;
  std::shared_ptr<press_gestures> m_gestures;
  bool m_is_popup;
  popup_fitter m_fit_popup;
  bool m_has_shown_a_page = false;  // a pop-up that never did is closed when its page leaves
  g_object_ptr<WebKitUserContentFilterStore> m_filter_store;
  std::vector<std::shared_ptr<pending_block>> m_pending;
  unsigned m_serial = 0;
  std::vector<std::string> m_recently_allowed;  // the last few targets let through
};

}  // namespace platform::gtk
