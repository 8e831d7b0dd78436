// SPDX-License-Identifier: MIT
// The native window: its settings, background and close, and its *_impl calls; the web view
// inside it is webview.cpp's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app.h"
#include "browser_keys.h"
#include "common/window_geometry.h"
#include "common/window_settings.h"
#include "platform/local_origin.h"
#include "questions.h"
#include "view_frame.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

namespace {

int to_pixels(double v) { return static_cast<int>(std::lround(v)); }

// When the user asked for the window, as the window manager counts time. A request that comes
// from outside the window (a second launch forwarded to this copy) has no event of its own;
// on X11 the server's current time stands for it, so that a window manager which keeps
// windows from stealing the focus sees a request newer than the user's last input.
guint32 request_time(GtkWindow* w) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
  if (native && GDK_IS_X11_WINDOW(native)) return gdk_x11_get_server_time(native);
#endif
  return gtk_get_current_event_time();
}

// The work area of the monitor a window without a position of its own opens on.
screen_rect work_area_for(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

void apply_window_settings(GtkWindow* w, const window_entry& s, const context& ctx) {
  gtk_window_set_title(w, s.title.c_str());
  window_size size{to_pixels(s.width), to_pixels(s.height), to_pixels(s.min_width.value_or(1)),
                   to_pixels(s.min_height.value_or(1))};
  // A window placed by the window manager fits its screen; one with a position of its own is
  // where it asked to be.
  if (!(s.x && s.y)) size = fit_window(size, work_area_for(w));
  gtk_window_set_default_size(w, size.width, size.height);

  GdkGeometry limits{};
  int hints = 0;
  if (s.min_width || s.min_height) {
    limits.min_width = size.min_width;
    limits.min_height = size.min_height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (s.max_width || s.max_height) {
    limits.max_width = s.max_width ? to_pixels(*s.max_width) : G_MAXINT16;
    limits.max_height = s.max_height ? to_pixels(*s.max_height) : G_MAXINT16;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(w, nullptr, &limits, static_cast<GdkWindowHints>(hints));

  if (s.x && s.y) {
    gtk_window_move(w, to_pixels(*s.x), to_pixels(*s.y));
  } else if (s.center) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_resizable(w, s.resizable);
  gtk_window_set_deletable(w, s.closable);
  if (!s.maximizable) {
    // The frame offers no maximize (the Motif hint X window managers read); toggle_maximize is
    // refused by the core itself. The functions are listed one by one: some window managers read
    // "all but these" as all.
    int functions = GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE;
    if (s.resizable) functions |= GDK_FUNC_RESIZE;
    if (s.closable) functions |= GDK_FUNC_CLOSE;
    g_signal_connect(w, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer offered) {
                       gdk_window_set_functions(
                           gtk_widget_get_window(widget),
                           static_cast<GdkWMFunction>(GPOINTER_TO_INT(offered)));
                     }),
                     GINT_TO_POINTER(functions));
  }
  gtk_window_set_decorated(w, s.decorations);
  gtk_window_set_keep_above(w, s.always_on_top);
  gtk_window_set_keep_below(w, s.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(w, s.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, s.skip_taskbar);
  gtk_window_set_focus_on_map(w, s.focus);
  gtk_window_set_accept_focus(w, s.focusable);
  if (s.visible_on_all_workspaces) gtk_window_stick(w);
  if (s.maximized) gtk_window_maximize(w);
  if (s.fullscreen) gtk_window_fullscreen(w);

  if (const auto& icon = ctx.default_window_icon; icon && !icon->pixels.empty()) {
    g_bytes_ptr bytes(g_bytes_new(icon->pixels.data(), icon->pixels.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
        static_cast<int>(icon->height), static_cast<int>(icon->width * 4)));
    gtk_window_set_icon(w, pixbuf.get());
  }
}

// The window's own background (what shows before the web view has drawn anything), for this
// window only: the provider sits on the window's style context, which its children do not use.
void paint_window_background(GtkWindow* w, const rgba_color& c) {
  char css[96];
  std::snprintf(css, sizeof css, "* { background-color: rgba(%u,%u,%u,%.3f); }", c.r, c.g, c.b,
                c.a / 255.0);
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w)),
                                 GTK_STYLE_PROVIDER(provider.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The native window's own background is what the display server fills it with when it is
  // mapped, before GTK has drawn anything (else black on X11).
  g_signal_connect_data(
      w, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer colour) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_rgba(gtk_widget_get_window(widget),
                                       static_cast<const GdkRGBA*>(colour));
        G_GNUC_END_IGNORE_DEPRECATIONS
      }),
      hand_to_c(std::make_unique<GdkRGBA>(to_gdk(c))),
      +[](gpointer colour, GClosure*) { destroy_handed<GdkRGBA>(colour); }, G_CONNECT_AFTER);
}

}  // namespace

gtk_window::gtk_window(gtk_app& owner, window_request request, const std::string& start_url,
                       std::optional<detail::first_background> background,
                       detail::window_events& events)
    : backend_window(std::move(request.settings)),
      m_events(events),
      m_webview(std::move(request.webview)),
      m_downloads(owner.downloads()) {
  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  apply_window_settings(m_window, settings(), owner.context());

  make_web_view(owner, background);
  if (background) paint_window_background(m_window, background->color);
  // The window holds a column (notice bars above the page) under an overlay that can cover the
  // page when it stops working.
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (auto folder = owner.take_unsaved_data_folder()) {
    gtk_box_pack_start(GTK_BOX(column), make_data_not_saved_bar(*folder), FALSE, FALSE, 0);
  }
  // Zoom keys follow the window's setting, as WebView2's zoom control does on Windows.
  const view_services services{owner.permissions(), m_webview.on_permission_request,
                               settings().zoom_hotkeys_enabled, owner.printing(),
                               m_webview.on_print_request};
  gtk_box_pack_start(GTK_BOX(column), equip_view(m_window, m_view, services), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(overlay), column);
  m_notice = std::make_unique<page_notice>();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_notice->widget());
  gtk_container_add(GTK_CONTAINER(m_window), overlay);
  g_signal_connect(m_window, "destroy", G_CALLBACK(&gtk_window::on_destroy), this);
  attach(owner, services);
  // A close asks the page, then perhaps the merchant (close_sequence.h); WebKit's "close" is the
  // page letting go (attach).
  g_signal_connect(m_window, "delete-event", G_CALLBACK(&gtk_window::on_delete_event), this);
  // Before the page: a hung page never gives the key back.
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(&gtk_window::on_reload_key), this);
  load(start_url);
  if (settings().visible) gtk_widget_show_all(GTK_WIDGET(m_window));
}

gtk_window::~gtk_window() {
  m_alive.reset();
  m_link_hooks.reset();
  if (m_window) {
    forget_handlers();
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(GTK_WIDGET(m_window));
  }
}

void gtk_window::show_notice(notice what, std::function<void()> retry) {
  if (!m_notice) return;
  m_notice->show(what, [this, retry = std::move(retry)] {
    // The button that had the focus is gone: the keys (a scanner's too) go to the page again.
    if (m_view) gtk_widget_grab_focus(GTK_WIDGET(m_view));
    retry();
  });
}

void gtk_window::show_hang_notice(std::function<void()> reload, std::function<void()> wait) {
  if (!m_notice) return;
  // The buttons that had the focus are gone: the keys (a scanner's too) go to the page again.
  m_notice->show(
      notice::page_unresponsive,
      [this, reload = std::move(reload)] {
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        reload();
      },
      [this, wait = std::move(wait)] {
        gtk_widget_grab_focus(GTK_WIDGET(m_view));
        wait();
      });
}

void gtk_window::hide_notice() {
  if (!m_notice || !gtk_widget_get_visible(m_notice->widget())) return;
  m_notice->hide();
  if (m_view) gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void gtk_window::ask_about_downloads() {
  std::weak_ptr<gtk_window*> alive = m_alive;
  ask_merchant(
      m_window, texts::download_running_at_close, texts::download_running_at_close,
      {{texts::wait, GTK_RESPONSE_CANCEL}, {texts::close_anyway, GTK_RESPONSE_ACCEPT, true}},
      GTK_RESPONSE_CANCEL, GTK_RESPONSE_CANCEL, [alive](int response) {
        if (auto self = alive.lock()) {
          (*self)->m_events.on_downloads_answer(**self, response == GTK_RESPONSE_ACCEPT);
        }
      });
}

void gtk_window::close_now(bool cancel_downloads) {
  if (!m_window) return;
  if (cancel_downloads && m_downloads && m_view) m_downloads->cancel_for(m_view);
  gtk_widget_destroy(GTK_WIDGET(m_window));  // on_destroy: the core lets this object go
}

gboolean gtk_window::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  self->m_events.on_close_requested(*self);  // may destroy *self
  return TRUE;                               // closed, if at all, by close_now
}

gboolean gtk_window::on_reload_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  return is_reload_key(*key) && self->m_events.on_reload_key(*self);
}

void gtk_window::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<gtk_window*>(data);
  self->m_alive.reset();
  self->forget_handlers();
  self->m_window = nullptr;
  self->m_view = nullptr;
  self->m_events.on_closed(*self);  // destroys *self
}

bool gtk_window::is_visible_impl() const {
  return m_window && gtk_widget_get_visible(GTK_WIDGET(m_window));
}

result<void> gtk_window::unminimize_impl() {
  gtk_window_deiconify(m_window);
  return {};
}

result<void> gtk_window::set_focus_impl() {
  gtk_window_present_with_time(m_window, request_time(m_window));
  return {};
}

namespace {

// GDK speaks in logical pixels; pages get physical ones, as on every platform.
physical_position scaled(int x, int y, int scale) { return {x * scale, y * scale}; }
physical_size scaled_size(int width, int height, int scale) {
  return {static_cast<std::uint32_t>(std::max(width, 0) * scale),
          static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

bool prefers_dark_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  gchar* theme_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme_name, nullptr);
  g_string_ptr owned(theme_name);
  return prefer_dark || (theme_name && g_str_has_suffix(theme_name, "-dark"));
}

}  // namespace

result<window_state> gtk_window::read_state_impl() const {
  if (!m_window) return error{"the window is gone"};
  GtkWidget* widget = GTK_WIDGET(m_window);
  const int scale = gtk_widget_get_scale_factor(widget);
  window_state s;
  if (const gchar* title = gtk_window_get_title(m_window)) s.title = title;
  s.theme = prefers_dark_theme() ? theme::dark : theme::light;
  s.scale_factor = scale;

  GdkWindowState flags{};
  if (GdkWindow* native = gtk_widget_get_window(widget)) {
    flags = gdk_window_get_state(native);
    int x = 0, y = 0;
    gdk_window_get_origin(native, &x, &y);
    s.inner_position = scaled(x, y, scale);
    s.inner_size = scaled_size(gdk_window_get_width(native), gdk_window_get_height(native), scale);
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    s.outer_position = scaled(frame.x, frame.y, scale);
    s.outer_size = scaled_size(frame.width, frame.height, scale);
  }
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(m_view), &view);
  s.webview_position = scaled(view.x, view.y, scale);
  s.webview_size = scaled_size(view.width, view.height, scale);

  s.is_always_on_top = flags & GDK_WINDOW_STATE_ABOVE;
  s.is_closable = gtk_window_get_deletable(m_window);
  s.is_decorated = gtk_window_get_decorated(m_window);
  s.is_enabled = gtk_widget_is_sensitive(widget);
  s.is_focused = gtk_window_is_active(m_window);
  s.is_fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  s.is_resizable = gtk_window_get_resizable(m_window);
  s.is_maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
  // What the window manager offers; the core applies the settings (window_rules.cpp).
  s.is_maximizable = s.is_resizable;
  s.is_minimizable = true;
  s.is_minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
  s.is_visible = gtk_widget_get_visible(widget);
  return s;
}

result<screen_state> gtk_window::read_screen_impl() const {
  if (!m_window) return error{"the window is gone"};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
  screen_state s;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(m_window));
  GdkMonitor* current = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle area{}, work{};
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    monitor_info m;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    m.position = scaled(area.x, area.y, scale);
    m.size = scaled_size(area.width, area.height, scale);
    m.work_area_position = scaled(work.x, work.y, scale);
    m.work_area_size = scaled_size(work.width, work.height, scale);
    m.scale_factor = scale;
    if (monitor == primary) s.primary = s.monitors.size();
    if (monitor == current) s.current = s.monitors.size();
    s.monitors.push_back(std::move(m));
  }
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    int x = 0, y = 0;
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    s.cursor = scaled(x, y, gtk_widget_get_scale_factor(GTK_WIDGET(m_window)));
  }
  return s;
}

result<void> gtk_window::set_maximized_impl(bool maximized) {
  if (!m_window) return error{"the window is gone"};
  if (maximized) {
    gtk_window_maximize(m_window);
  } else {
    gtk_window_unmaximize(m_window);
  }
  return {};
}

}  // namespace platform::gtk
