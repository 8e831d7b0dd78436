// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../core/backend.h"
#include "download_gtk.h"
#include "gtk_ptr.h"
#include "link_hooks_gtk.h"

namespace platform::gtk {

class gtk_window;

// The application on GTK 3 + WebKitGTK: one web context (the persistent
// profile and the local scheme) shared by every window.
class gtk_app final : public app {
 public:
  explicit gtk_app(platform::context ctx);
  ~gtk_app() override;

  // Opens the display and prepares the web context; the event loop is not running yet.
  result<void> start();
  // Runs the loop until the last window closes or request_exit() is called.
  int run_loop(setup_step setup);

  WebKitWebContext* web_context() const { return m_web_context; }
  // Where compiled content rules of the link hooks are kept.
  const std::string& filter_folder() const { return m_filter_folder; }
  // Called by a window when GTK has destroyed it.
  void forget_window(gtk_window* w);

 protected:
  result<window*> build_window_impl(window_request window_half,
                                    webview_request webview_half) override;
  window* find_window_impl(std::string_view label) override;
  void request_exit_impl(int status) override;

 private:
  WebKitWebContext* m_web_context = nullptr;  // owned unless it is WebKit's default
  bool m_owns_web_context = false;
  std::string m_filter_folder;
  std::unique_ptr<download_keeper> m_downloads;
  GMainLoop* m_loop = nullptr;
  int m_exit_status = 0;
  std::vector<std::unique_ptr<gtk_window>> m_windows;
};

// A top-level GTK window holding one WebKit web view.
class gtk_window final : public window {
 public:
  gtk_window(gtk_app& owner, window_request window_half, webview_request webview_half);
  ~gtk_window() override;

  const std::string& label() const override { return m_settings.label; }
  result<void> unminimize() override;
  result<void> set_focus() override;

  GtkWindow* native() const { return m_window; }
  WebKitWebView* view() const { return m_view; }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  void recover_from_crash(WebKitWebView* view);

  gtk_app& m_owner;
  window_entry m_settings;
  webview_request m_webview;
  GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* m_view = nullptr;
  std::unique_ptr<link_hooks> m_link_hooks;
  std::string m_last_uri;  // WebKit forgets it when its web process dies
  std::vector<std::chrono::steady_clock::time_point> m_recent_crashes;
};

// Serves the embedded files under the local scheme of `context`.
void register_local_scheme(WebKitWebContext* context, const asset_table& assets);

}  // namespace platform::gtk
