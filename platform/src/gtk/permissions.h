// SPDX-License-Identifier: MIT
// Questions to the user when a page asks for the camera, the microphone, notifications, the
// location or the clipboard, and the answers the user asked to be remembered.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_ptr.h"
#include "platform/app.h"

namespace platform::gtk {

// The answers remembered in the profile, per origin and kind of permission: a small JSON file
// written whole and atomically after each change. Notification answers also go to WebKit at
// start-up, so that pages see them as soon as they load.
class permission_keeper {
 public:
  permission_keeper(WebKitWebContext* context, std::string file);
  ~permission_keeper();
  permission_keeper(const permission_keeper&) = delete;
  permission_keeper& operator=(const permission_keeper&) = delete;

  std::optional<bool> remembered(const std::string& origin, std::string_view kind) const;
  void remember(const std::string& origin, std::string_view kind, bool is_allowed);
  // Whether anything is remembered for `origin`.
  bool knows(const std::string& origin) const;
  // Forgets every answer for `origin`: its pages ask again.
  void forget(const std::string& origin);
  // What a page's permission query (navigator.permissions.query) says for `name`, a name of the
  // Permissions API: what is remembered, or "prompt".
  WebKitPermissionState state_of(const std::string& origin, std::string_view name) const;

 private:
  static void on_initialize_notifications(WebKitWebContext*, gpointer self);
  void hand_notifications_to_webkit();
  void save() const;

  WebKitWebContext* m_context;
  std::string m_file;
  nlohmann::json m_answers = nlohmann::json::object();  // {origin: {kind: true|false}}
};

// Answers the permission requests of one web view: refuses pages the hook refuses, uses a
// remembered answer, or asks the user in a bar over the page. A closed bar answers "no" for this
// time; remembering is the user's explicit choice, and the page's context menu forgets it again.
class permission_asker {
 public:
  permission_asker(WebKitWebView* view, permission_keeper* keeper, permission_hook may_ask);
  ~permission_asker();
  permission_asker(const permission_asker&) = delete;
  permission_asker& operator=(const permission_asker&) = delete;

  struct question;

  // Asks the merchant whether the page may download more files on its own, unless the page may
  // not ask at all (then no); `tell_page` runs once, perhaps before this returns.
  void ask_about_downloads(std::function<void(bool)> tell_page);
  // The merchant's remembered answer about the page's downloads, if any.
  std::optional<bool> remembered_for_downloads() const;

 private:
  static gboolean on_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_query(WebKitWebView*, WebKitPermissionStateQuery*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  void ask(std::function<void(bool)> tell_page, std::string origin, const std::string& host,
           std::string_view kind, const char* what);
  // `may_remember`: false when the user closed the question rather than answered it.
  void answer(question* q, bool is_allowed, bool may_remember = true);
  // Forgets the answers kept for `origin` and takes back at once what the page was given.
  void forget(const std::string& origin);
  // Offers to restart the page's process, which alone ends what WebKit keeps granted.
  void offer_restart_after_forgetting();
  // The origin of the view's page when the hook lets it ask at all.
  std::optional<std::string> asking_origin() const;

  WebKitWebView* m_view;
  permission_keeper* m_keeper;
  permission_hook m_may_ask;
  std::vector<std::unique_ptr<question>> m_open;
  // Kinds the user allowed, without remembering, after the page's request was already refused.
  std::set<std::string, std::less<>> m_allowed_on_page;
};

}  // namespace platform::gtk
