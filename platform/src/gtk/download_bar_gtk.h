// SPDX-License-Identifier: MIT
#pragma once

#include <map>

#include "download_gtk.h"
#include "gtk_ptr.h"

namespace platform::gtk {

class message_bar;

// Tells the user about each download in a bar at the bottom of the window it came from: its
// progress while it runs, then its file's name with "Open folder" and "Open", or that it failed.
class download_bars final : public download_keeper::observer {
 public:
  download_bars() = default;
  download_bars(const download_bars&) = delete;
  download_bars& operator=(const download_bars&) = delete;

  void download_started(WebKitDownload* download, const std::string& name) override;
  void download_progressed(WebKitDownload* download, double fraction) override;
  void download_saved(WebKitDownload* download, const std::string& path) override;
  void download_failed(WebKitDownload* download, const std::string& name) override;

 private:
  struct shown {
    g_object_ptr<GtkWidget> widget;  // held: the user may close the bar while it runs
    message_bar* bar;                // lives as long as the widget
  };
  std::map<WebKitDownload*, shown> m_running;
};

}  // namespace platform::gtk
