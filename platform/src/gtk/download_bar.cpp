// SPDX-License-Identifier: MIT
#include "download_bar.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "message_bar.h"
#include "platform/launcher.h"
#include "texts_ar.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

// Whether the file or folder opened; its failure is said in `bar`.
void open_path(const std::string& path, message_bar& bar) {
  // Null for a path that is not absolute; the launcher is then not asked at all.
  g_string_ptr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  if (auto opened = system_launcher().open(uri.get()); !opened) {
    std::fprintf(stderr, "%s\n", opened.failure().message.c_str());
    bar.set_text(texts::no_application);
  }
}

// Whether the pointer is over `widget` now.
bool has_pointer(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  // A widget that is not realized has no window to measure the pointer against, and an unmapped
  // one cannot be under it.
  if (!window || !seat || !gtk_widget_get_mapped(widget)) return false;
  int x = 0, y = 0;
  gdk_window_get_device_position(window, gdk_seat_get_pointer(seat), &x, &y, nullptr);
  GtkAllocation area{};
  gtk_widget_get_allocation(widget, &area);
  // Pointer coordinates are relative to `window`. For a widget without a window of its own that is
  // its parent's, where the allocation's origin applies; a widget with its own window starts at
  // 0,0 in it.
  if (gtk_widget_get_has_window(widget)) area.x = area.y = 0;
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// Owned by the timeout source and freed with it. `view` serves only as the key into m_bars, and
// `hide_at` moves while the pointer rests on the bar.
struct hide_timer_data {
  download_bars* bars;
  WebKitWebView* view;
  std::chrono::steady_clock::time_point hide_at;
};

}  // namespace

// Bars can outlive this object in their windows, so their "destroy" handlers are disconnected, or
// they would call drop() on freed memory.
download_bars::~download_bars() {
  for (auto& [view, vb] : m_bars) {
    g_signal_handlers_disconnect_by_data(vb.widget.get(), this);
  }
}

// Returns the view's bar, making one on first use, or null when it cannot be placed in the view's
// window. The pointer stays valid until drop() erases that entry, as adding to a std::map moves no
// other entries.
download_bars::view_bar* download_bars::bar_for(WebKitWebView* view) {
  if (auto it = m_bars.find(view); it != m_bars.end()) return &it->second;
  message_bar& bar = message_bar::make();
  g_object_ptr<GtkWidget> widget = retain(bar.widget());
  if (!show_bar(view, bar.widget(), bar_edge::bottom)) {
    gtk_widget_destroy(bar.widget());
    return nullptr;
  }
  // Closed by the user, or gone with its window.
  g_object_set_data(G_OBJECT(bar.widget()), "kasbelo-download-view", view);
  g_signal_connect(bar.widget(), "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     // Only a key: the view may be gone already when its window goes.
                     static_cast<download_bars*>(self)->drop(static_cast<WebKitWebView*>(
                         g_object_get_data(G_OBJECT(w), "kasbelo-download-view")));
                   }),
                   this);
  return &(m_bars[view] = view_bar{std::move(widget), &bar, nullptr, {}});
}

// Runs from the widget's "destroy" signal, whether the user, the hide timer or the window ended
// the bar. Erasing the entry also lets go of our widget reference and any pending hide timer.
void download_bars::drop(WebKitWebView* view) {
  auto it = m_bars.find(view);
  if (it == m_bars.end()) return;
  m_bars.erase(it);
}

// Leaves out `download` itself, because download_started records it in m_running before the bar's
// text is made. With three running in one view, the newest counts 2 others.
std::size_t download_bars::running_besides(WebKitWebView* view, WebKitDownload* download) const {
  std::size_t n = 0;
  for (const auto& [other, name] : m_running) {
    if (other != download && webkit_download_get_web_view(other) == view) ++n;
  }
  return n;
}

void download_bars::show_running(view_bar& vb, WebKitDownload* download, const std::string& name) {
  // From here only this download's events may change the bar. The timer left by an earlier
  // finished download is stopped, or it would close the bar under the new one.
  vb.shown = download;
  vb.hide_timer.reset();
  std::string text = format_with_isolate(texts::download_running, name);
  if (const std::size_t others =
          running_besides(webkit_download_get_web_view(download), download)) {
    std::string more = texts::more_downloads;
    // The text must contain "%u": without it find() gives npos and replace() throws
    // std::out_of_range.
    more.replace(more.find("%u"), 2, std::to_string(others));
    text += " " + more;
  }
  vb.bar->set_text(text);
  vb.bar->set_progress(webkit_download_get_estimated_progress(download));
  vb.bar->remove_buttons();
  // Held by the button: the download may end before it is pressed.
  vb.bar->add_button(texts::cancel, false,
                     [held = retain(download)] { webkit_download_cancel(held.get()); });
}

void download_bars::download_started(WebKitDownload* download, const std::string& name) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // Without a view there is no window to put a bar in, so the download is not recorded either.
  if (!view) return;
  m_running[download] = name;
  if (view_bar* vb = bar_for(view)) show_running(*vb, download, name);
}

void download_bars::download_progressed(WebKitDownload* download, double fraction) {
  auto it = m_bars.find(webkit_download_get_web_view(download));
  if (it != m_bars.end() && it->second.shown == download) it->second.bar->set_progress(fraction);
}

void download_bars::download_saved(WebKitDownload* download, const std::string& path) {
  // Erased before the check below, so that a download whose bar was closed or taken over by a
  // newer one also stops being counted.
  m_running.erase(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto it = m_bars.find(view);
  if (it == m_bars.end() || it->second.shown != download) return;
  message_bar* bar = it->second.bar;
  g_string_ptr name(g_path_get_basename(path.c_str()));
  g_string_ptr folder(g_path_get_dirname(path.c_str()));
  bar->set_text(format_with_isolate(texts::download_saved, name.get()));
  bar->set_progress(-1);
  bar->remove_buttons();
  // The path is copied into the button, which is pressed long after this call returns. `bar` can
  // stay a plain pointer, as the button is part of that bar.
  bar->add_button(texts::open_file, true, [path, bar] { open_path(path, *bar); });
  bar->add_button(texts::open_folder, false,
                  [dir = std::string(folder.get()), bar] { open_path(dir, *bar); });
  hide_later(view);
}

void download_bars::download_failed(WebKitDownload* download, const std::string& name) {
  m_running.erase(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto it = m_bars.find(view);
  // The end of a download the bar no longer shows must not overwrite the newer one's text and
  // buttons.
  if (it == m_bars.end() || it->second.shown != download) return;
  message_bar* bar = it->second.bar;
  bar->set_text(format_with_isolate(texts::download_failed, name));
  bar->set_progress(-1);
  bar->remove_buttons();
  WebKitURIRequest* request = webkit_download_get_request(download);
  if (const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr) {
    // The merchant's own press: the download is theirs, like one a click in the page starts.
    bar->add_button(texts::retry_download, false, [view, again = std::string(uri)] {
      note_user_input(view);
      // The download goes on without our reference.
      adopt(webkit_web_view_download_uri(view, again.c_str()));
    });
  }
}

// Starts a check every 500 ms rather than one timeout of `seconds_shown`, so that the pointer can
// be watched meanwhile. Resetting `hide_timer` replaces a timer already running for this bar.
void download_bars::hide_later(WebKitWebView* view) {
  auto it = m_bars.find(view);
  if (it == m_bars.end()) return;
  it->second.hide_timer.reset(g_timeout_add_full(
      G_PRIORITY_DEFAULT, 500, &download_bars::on_hide_timer,
      hand_to_c(std::make_unique<hide_timer_data>(hide_timer_data{
          this, view, std::chrono::steady_clock::now() + std::chrono::seconds(seconds_shown)})),
      &destroy_handed<hide_timer_data>));
}

// Closes the bar at the first tick at or past `hide_at`. Each tick with the pointer on the bar
// sets that to two seconds ahead: last seen there at 6.0 s, the bar goes at about 8.0 s.
gboolean download_bars::on_hide_timer(gpointer data) {
  auto* t = static_cast<hide_timer_data*>(data);
  auto it = t->bars->m_bars.find(t->view);
  if (it == t->bars->m_bars.end()) return G_SOURCE_REMOVE;
  const auto now = std::chrono::steady_clock::now();
  // The merchant is reading it, or about to press one of its buttons.
  if (has_pointer(it->second.widget.get())) t->hide_at = now + std::chrono::seconds(2);
  if (now < t->hide_at) return G_SOURCE_CONTINUE;
  (void)it->second.hide_timer.release();        // ended by returning G_SOURCE_REMOVE
  // `it` is invalid after this call, since the "destroy" handler erases the entry through drop().
  gtk_widget_destroy(it->second.widget.get());  // drops the entry
  return G_SOURCE_REMOVE;
}

}  // namespace platform::gtk
