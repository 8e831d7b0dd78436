// SPDX-License-Identifier: MIT
// The web view inside a window: its creation and settings, the engine's events it answers
// (loads, failures, crashes, a hung page, the page's close), the placeholder colour, the
// developer tools and the loads the core asks for. Pop-ups' views are equipped here too.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app.h"
#include "browser_keys.h"
#include "common/hung_page.h"
#include "common/window_settings.h"
#include "download_links.h"
#include "load_failure.h"
#include "questions.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

// The key under which a window's own web view keeps the window's label.
constexpr char window_label_key[] = "kasbelo-window-label";

void apply_webview_settings(WebKitWebView* view, const window_entry& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, s.javascript_enabled);
  webkit_settings_set_enable_developer_extras(settings, detail::devtools_enabled(s));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // NOTE: WebKitGTK's view binds no zoom keys of its own, so with zoom hotkeys off
  // there is nothing to switch off; turning them on would need key handling here.
  if (s.background_color) {
    const GdkRGBA bg = to_gdk(*s.background_color);
    webkit_web_view_set_background_color(view, &bg);
  }
}

// A pop-up has no window of the core's, so it keeps the rule of a hung page (hung_page.h) here:
// the same notice over its page, nothing by itself, and F5 / Ctrl+R reload it at once while it
// hangs. Lives as long as the pop-up's view.
class popup_hang_watch {
 public:
  // Puts `frame` (the pop-up's view and its bars) under an overlay that can cover it; returns it.
  GtkWidget* watch(GtkWindow* popup, WebKitWebView* view, GtkWidget* frame) {
    m_view = view;
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), frame);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_notice.widget());
    g_signal_connect(view, "notify::is-web-process-responsive",
                     G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                       auto* watch = static_cast<popup_hang_watch*>(self);
                       watch->act(webkit_web_view_get_is_web_process_responsive(v)
                                      ? watch->m_hang.on_responsive()
                                      : watch->m_hang.on_unresponsive());
                     }),
                     this);
    // The pop-up shares its opener's process: when the opener's hung page is ended, so is the
    // pop-up's, which then loads its page again.
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer self) {
          auto* watch = static_cast<popup_hang_watch*>(self);
          if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API ||
              std::exchange(watch->m_ending_own_process, false)) {
            return;
          }
          watch->m_hang.on_reload_asked();  // a new process: any hang is over
          watch->m_notice.hide();
          if (!watch->m_last_url.empty()) {
            webkit_web_view_load_uri(v, watch->m_last_url.c_str());
          }
        }),
        this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                       const char* uri = webkit_web_view_get_uri(v);
                       if (event == WEBKIT_LOAD_COMMITTED && uri) {
                         static_cast<popup_hang_watch*>(self)->m_last_url = uri;
                       }
                     }),
                     this);
    // Before the page: a hung page never gives the key back. Held by the view, which keeps
    // this watch.
    g_signal_connect_object(popup, "key-press-event", G_CALLBACK(&on_key), view, GConnectFlags(0));
    return overlay;
  }

 private:
  static gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer view);
  void act(detail::hang_act what) {
    switch (what) {
      case detail::hang_act::nothing:
        break;
      case detail::hang_act::show_notice:
        std::fputs("a pop-up's page stopped answering\n", stderr);
        m_notice.show(
            notice::page_unresponsive, [this] { act(m_hang.on_reload_asked()); },
            [this] { act(m_hang.on_wait()); });
        break;
      case detail::hang_act::hide_notice:
        m_notice.hide();
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        break;
      case detail::hang_act::reload:
        m_notice.hide();
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        m_ending_own_process = true;
        webkit_web_view_terminate_web_process(m_view);
        if (!m_last_url.empty()) webkit_web_view_load_uri(m_view, m_last_url.c_str());
        break;
    }
  }

  WebKitWebView* m_view = nullptr;
  detail::hung_page m_hang;
  page_notice m_notice;
  std::string m_last_url;
  bool m_ending_own_process = false;
};

constexpr char popup_hang_watch_key[] = "kasbelo-hang-watch";

gboolean popup_hang_watch::on_key(GtkWidget*, GdkEventKey* key, gpointer view) {
  auto* watch =
      static_cast<popup_hang_watch*>(g_object_get_data(G_OBJECT(view), popup_hang_watch_key));
  if (!watch || !is_reload_key(*key) || !watch->m_hang.is_hung()) return FALSE;
  watch->act(watch->m_hang.on_reload_asked());
  return TRUE;
}

}  // namespace

GdkRGBA to_gdk(const rgba_color& c) { return {c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

void gtk_window::make_web_view(gtk_app& owner,
                               const std::optional<detail::first_background>& background) {
  m_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner.web_context(), nullptr));
  // What the channel reads to name the window a request comes from; pop-ups have none.
  g_object_set_data_full(G_OBJECT(m_view), window_label_key, g_strdup(label().c_str()), &g_free);
  apply_webview_settings(m_view, settings());
  take_download_links(m_view);
  // (A background colour setting reaches the web view with the other settings.)
  if (background && background->is_placeholder) {
    const GdkRGBA bg = to_gdk(background->color);
    webkit_web_view_set_background_color(m_view, &bg);
  }
}

void gtk_window::attach(gtk_app& owner, const view_services& services) {
  m_link_hooks = std::make_unique<link_hooks>(
      m_view, m_webview, owner.filter_folder(), std::make_shared<press_gestures>(), false,
      [services](GtkWindow* popup, WebKitWebView* view) {
        auto watch = std::make_unique<popup_hang_watch>();
        GtkWidget* covered = watch->watch(popup, view, equip_view(popup, view, services));
        g_object_set_data_full(G_OBJECT(view), popup_hang_watch_key, hand_to_c(std::move(watch)),
                               &destroy_handed<popup_hang_watch>);
        gtk_container_add(GTK_CONTAINER(popup), covered);
      });
  // After the link hooks, which settle the failures of their own hand-offs.
  g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(&gtk_window::on_tls_failed),
                   this);
  g_signal_connect(m_view, "load-failed", G_CALLBACK(&gtk_window::on_load_failed), this);
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(m_view, input, G_CALLBACK(&gtk_window::on_user_input), this);
  }
  g_signal_connect(m_view, "load-changed", G_CALLBACK(&gtk_window::on_load_changed), this);
  g_signal_connect(m_view, "web-process-terminated",
                   G_CALLBACK(&gtk_window::on_web_process_terminated), this);
  g_signal_connect(webkit_web_view_get_inspector(m_view), "closed",
                   G_CALLBACK(&gtk_window::on_inspector_closed), this);
  // WebKit's "close" is the page letting go; staying is the page's other answer.
  g_signal_connect(m_view, "close", G_CALLBACK(&gtk_window::on_view_close), this);
  on_stay_chosen(m_view, [this] {
    if (!std::exchange(m_asking_page_to_close, false)) return;
    m_events.on_page_close_answer(*this, false);
  });
  g_signal_connect(m_view, "notify::is-web-process-responsive",
                   G_CALLBACK(&gtk_window::on_responsiveness), this);
}

void gtk_window::forget_handlers() {
  g_object_set_data(G_OBJECT(m_view), window_label_key, nullptr);
  on_stay_chosen(m_view, nullptr);
  m_link_hooks.reset();
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_inspector(m_view), this);
  g_signal_handlers_disconnect_by_data(m_view, this);
}

void gtk_window::load(const std::string& url) {
  if (m_view) webkit_web_view_load_uri(m_view, url.c_str());
}

void gtk_window::restart_page(const std::string& url) {
  if (!m_view) return;
  // Ended by us: WebKit reports it as such, which is no crash (on_web_process_terminated).
  m_ending_own_process = true;
  webkit_web_view_terminate_web_process(m_view);
  load(url);
}

void gtk_window::ask_page_to_close() {
  // WebKit answers each try: the page's question may still show from the last one.
  if (!m_view || m_asking_page_to_close) return;
  m_asking_page_to_close = true;
  webkit_web_view_try_close(m_view);
}

std::size_t gtk_window::running_downloads() const {
  return m_downloads && m_view ? m_downloads->running_for(m_view) : 0;
}

void gtk_window::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  if (!std::exchange(self->m_asking_page_to_close, false)) return;
  self->m_events.on_page_close_answer(*self, true);  // may destroy *self
}

void gtk_window::on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  const bool answers = webkit_web_view_get_is_web_process_responsive(view);
  if (!answers && print_dialog_over(self->m_window)) return;  // it waits for the dialog
  self->m_events.on_page_responsiveness(*self, answers);
}

void gtk_window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* self = static_cast<gtk_window*>(data);
  if (const char* uri = webkit_web_view_get_uri(view)) self->m_events.on_committed(*self, uri);
}

void gtk_window::drop_placeholder() {
  if (!m_view) return;
  const GdkRGBA white{1, 1, 1, 1};
  webkit_web_view_set_background_color(m_view, &white);
}

std::string_view gtk_window::label_of(WebKitWebView* view) {
  const auto* label =
      view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), window_label_key))
           : nullptr;
  return label ? std::string_view(label) : std::string_view();
}

void gtk_window::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  // A pop-up shares the process of the page that opened it (webkit_web_view_new_with_related_view):
  // ending a hung pop-up's page ends this one too, which then comes back as after a crash.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API &&
      std::exchange(self->m_ending_own_process, false)) {
    return;
  }
  self->m_events.on_web_process_crashed(*self);
}

gboolean gtk_window::on_tls_failed(WebKitWebView*, gchar* uri, GTlsCertificate*,
                                   GTlsCertificateFlags, gpointer data) {
  // load-failed follows with a generic error; remember which load it is about.
  static_cast<gtk_window*>(data)->m_tls_failed_uri = uri ? uri : "";
  return FALSE;
}

gboolean gtk_window::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* failure,
                                    gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  const bool tls_failed = uri && self->m_tls_failed_uri == uri;
  self->m_tls_failed_uri.clear();
  const auto why = classify_failed_load(uri, failure, tls_failed);
  if (!why) return FALSE;
  self->m_events.on_load_failed(*self, uri, *why);
  return TRUE;  // no error page of WebKit's
}

gboolean gtk_window::on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  self->m_events.on_user_input(*self);
  return FALSE;  // the page still gets it
}

result<void> gtk_window::toggle_devtools_impl() {
  if (!m_view) return error{"the window is gone"};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
  if (m_devtools_open) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  m_devtools_open = !m_devtools_open;
  return {};
}

void gtk_window::on_inspector_closed(WebKitWebInspector*, gpointer data) {
  static_cast<gtk_window*>(data)->m_devtools_open = false;
}

}  // namespace platform::gtk
