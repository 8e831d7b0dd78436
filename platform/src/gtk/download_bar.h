// SPDX-License-Identifier: MIT
#pragma once

#include <map>

#include "downloads.h"
#include "gtk_ptr.h"

namespace platform::gtk {

class message_bar;

// Tells the user about downloads in one compact bar at the bottom of the window they came from:
// the latest download (with a count of the others still running), its progress and a cancel
// button while it runs, then its file's name with "Open" and "Open folder", or that it failed with
// a retry. A finished download's bar goes by itself after a few seconds, unless the pointer is on
// it; a failure stays until it is closed.
class download_bars final : public download_keeper::observer {
 public:
  download_bars() = default;
  ~download_bars() override;
  download_bars(const download_bars&) = delete;
  download_bars& operator=(const download_bars&) = delete;

  void download_started(WebKitDownload* download, const std::string& name) override;
  void download_progressed(WebKitDownload* download, double fraction) override;
  void download_saved(WebKitDownload* download, const std::string& path) override;
  void download_failed(WebKitDownload* download, const std::string& name) override;

  // How long a finished download's bar stays.
  static constexpr unsigned seconds_shown = 5;

 private:
  struct view_bar {
    g_object_ptr<GtkWidget> widget;  // held: the user may close the bar while it runs
    message_bar* bar = nullptr;      // lives as long as the widget
    WebKitDownload* shown = nullptr;
    source_id hide_timer;
  };
  view_bar* bar_for(WebKitWebView* view);
  void show_running(view_bar& vb, WebKitDownload* download, const std::string& name);
  void hide_later(WebKitWebView* view);
  static gboolean on_hide_timer(gpointer self_and_view);
  std::size_t running_besides(WebKitWebView* view, WebKitDownload* download) const;
  void drop(WebKitWebView* view);

  std::map<WebKitWebView*, view_bar> m_bars;
  std::map<WebKitDownload*, std::string> m_running;  // the download's name
};

}  // namespace platform::gtk
