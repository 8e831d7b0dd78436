// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "download_bar.h"
#include "downloads.h"
#include "gtk_ptr.h"
#include "links.h"
#include "notice.h"
#include "permissions.h"
#include "printing.h"

namespace platform::gtk {

class gtk_window;

// The GTK 3 + WebKitGTK backend: one web context (the persistent profile and
// the local scheme) shared by every window.
class gtk_app final : public detail::backend {
 public:
  gtk_app() = default;
  ~gtk_app() override;

  std::span<const detail::window_setting> honoured_settings() const override;
  // Opens the display and prepares the web context; the event loop is not running yet.
  result<void> start(const platform::context& ctx, detail::application_events& core) override;
  std::optional<std::string> base_folder_path(base_folder which) override;
  result<void> serve_local_origin(const asset_table& assets) override;
  int run_loop(std::function<void()> on_ready) override;
  void quit(int status) override;
  result<std::unique_ptr<detail::backend_window>> build_window(
      window_request request, const std::string& start_url,
      std::optional<detail::first_background> background, detail::window_events& events) override;

  const platform::context& context() const { return *m_context; }
  detail::application_events& core() const { return *m_core; }
  WebKitWebContext* web_context() const { return m_web_context.get(); }
  // Where compiled content rules of the link hooks are kept.
  const std::string& filter_folder() const { return m_filter_folder; }
  // The profile folder that could not be written, once: the first window built tells the user.
  std::optional<std::string> take_unsaved_data_folder() {
    return std::exchange(m_unsaved_data_folder, {});
  }
  // The permission answers the user asked to be remembered.
  permission_keeper* permissions() const { return m_permissions.get(); }
  download_keeper* downloads() const { return m_downloads.get(); }
  print_keeper* printing() const { return m_printing.get(); }

 private:
  const platform::context* m_context = nullptr;
  detail::application_events* m_core = nullptr;
  g_object_ptr<WebKitWebContext> m_web_context;
  std::string m_filter_folder;
  std::optional<std::string> m_unsaved_data_folder;
  download_bars m_download_bars;                 // outlives the keeper that tells it
  std::unique_ptr<download_keeper> m_downloads;  // before the web context goes
  std::unique_ptr<permission_keeper> m_permissions;
  std::unique_ptr<print_keeper> m_printing;
  g_main_loop_ptr m_loop;
  int m_exit_status = 0;
};

struct view_services;

// GDK's form of a colour.
GdkRGBA to_gdk(const rgba_color& c);

// A top-level GTK window holding one WebKit web view (window.cpp; its web view in webview.cpp).
class gtk_window final : public detail::backend_window {
 public:
  // Starts loading `start_url` before the window is shown.
  gtk_window(gtk_app& owner, window_request request, const std::string& start_url,
             std::optional<detail::first_background> background, detail::window_events& events);
  ~gtk_window() override;

  void load(const std::string& url) override;
  void show_notice(notice what, std::function<void()> retry) override;
  void drop_placeholder() override;
  void show_hang_notice(std::function<void()> reload, std::function<void()> wait) override;
  void hide_notice() override;
  void restart_page(const std::string& url) override;
  void ask_page_to_close() override;
  std::size_t running_downloads() const override;
  void ask_about_downloads() override;
  void close_now(bool cancel_downloads) override;
  // A download of this window's pages ended.
  void download_ended() { m_events.on_download_ended(*this); }

  GtkWindow* native() const { return m_window; }
  WebKitWebView* view() const { return m_view; }

  // The label of the window whose own web view is `view`; empty for pop-ups and strangers.
  static std::string_view label_of(WebKitWebView* view);

 private:
  bool is_visible_impl() const override;
  result<void> unminimize_impl() override;
  result<void> set_focus_impl() override;
  result<void> toggle_devtools_impl() override;
  result<window_state> read_state_impl() const override;
  result<screen_state> read_screen_impl() const override;
  result<void> set_maximized_impl(bool maximized) override;

  // The web view (webview.cpp): made with its settings and the placeholder colour, then its
  // hooks and the engine's events wired; forget_handlers undoes the wiring before it goes.
  void make_web_view(gtk_app& owner, const std::optional<detail::first_background>& background);
  void attach(gtk_app& owner, const view_services& services);
  void forget_handlers();

  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* failure,
                                 gpointer self);
  static gboolean on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                gpointer self);
  static gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer self);

  static void on_inspector_closed(WebKitWebInspector*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_responsiveness(WebKitWebView*, GParamSpec*, gpointer self);
  static gboolean on_reload_key(GtkWidget*, GdkEventKey* key, gpointer self);

  detail::window_events& m_events;
  webview_request m_webview;
  GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* m_view = nullptr;
  std::unique_ptr<link_hooks> m_link_hooks;
  std::unique_ptr<page_notice> m_notice;
  std::string m_tls_failed_uri;  // the load WebKit last reported a certificate failure for
  bool m_devtools_open = false;
  download_keeper* m_downloads;  // the application's; outlives the window
  bool m_asking_page_to_close = false;
  bool m_ending_own_process = false;  // restart_page ended the view's content process
  // Expires with this object, for answers of questions that may come after it.
  std::shared_ptr<gtk_window*> m_alive = std::make_shared<gtk_window*>(this);
};

// Serves the embedded files under the local scheme of `context`.
void register_local_scheme(WebKitWebContext* context, const asset_table& assets);

// Answers the page-to-native channel under the "ipc" scheme of `context`.
void register_ipc_scheme(WebKitWebContext* context, gtk_app& application);

// Finishes a custom-scheme request with a complete answer.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           std::vector<unsigned char> body);

}  // namespace platform::gtk
