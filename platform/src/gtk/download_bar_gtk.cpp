// SPDX-License-Identifier: MIT
#include "download_bar_gtk.h"

#include <cstdio>

#include "launch_capture.h"
#include "message_bar_gtk.h"
#include "texts_ar.h"
#include "view_frame_gtk.h"

namespace platform::gtk {

namespace {

// Gives each download a bar of its own at the bottom of its view's window. Starting one makes the
// bar and records it in m_running, where the later progress, saved and failed events find it; a
// download with no entry is ignored. Saving or failing writes the final text and erases the entry,
// while the bar itself stays in the window.
void open_path(const std::string& path) {
  g_string_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  if (auto opened = launch_uri_now(uri.get()); !opened) {
    std::fprintf(stderr, "%s\n", opened.failure().message.c_str());
  }
}

}  // namespace

void download_bars::download_started(WebKitDownload* download, const std::string& name) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  message_bar& bar = message_bar::make();
  bar.set_text(format_with_isolate(texts::download_running, name));
  bar.set_progress(0);
  // Our reference moves into m_running only once the bar is placed; otherwise it is dropped on
  // return, after the widget is destroyed.
  g_object_ptr<GtkWidget> widget = retain(bar.widget());
  if (!show_bar(view, bar.widget(), bar_edge::bottom)) {
    gtk_widget_destroy(bar.widget());
    return;
  }
  m_running[download] = shown{std::move(widget), &bar};
}

void download_bars::download_progressed(WebKitDownload* download, double fraction) {
  if (auto it = m_running.find(download); it != m_running.end())
    it->second.bar->set_progress(fraction);
}

void download_bars::download_saved(WebKitDownload* download, const std::string& path) {
  auto it = m_running.find(download);
  if (it == m_running.end()) return;
  message_bar* bar = it->second.bar;
  g_string_ptr name(g_path_get_basename(path.c_str()));
  g_string_ptr folder(g_path_get_dirname(path.c_str()));
  bar->set_text(format_with_isolate(texts::download_saved, name.get()));
  bar->set_progress(-1);
  // The buttons outlive this call and the m_running entry, so they hold copies of the paths.
  bar->add_button(texts::open_file, true, [path] { open_path(path); });
  bar->add_button(texts::open_folder, false, [dir = std::string(folder.get())] { open_path(dir); });
  // Gives up our reference, so `bar` must not be used after this.
  m_running.erase(it);
}

void download_bars::download_failed(WebKitDownload* download, const std::string& name) {
  auto it = m_running.find(download);
  if (it == m_running.end()) return;
  it->second.bar->set_text(format_with_isolate(texts::download_failed, name));
  it->second.bar->set_progress(-1);
  m_running.erase(it);
}

}  // namespace platform::gtk
