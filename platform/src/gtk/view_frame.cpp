// SPDX-License-Identifier: MIT
#include "view_frame.h"

#include <memory>
#include <utility>
#include <vector>

#include "browser_keys.h"
#include "common/download_gate.h"
#include "find_bar.h"
#include "gtk_ptr.h"
#include "permissions.h"
#include "printing.h"
#include "questions.h"

namespace platform::gtk {

namespace {

constexpr const char* equipment_key = "kasbelo-view-equipment";
constexpr const char* top_bars_key = "kasbelo-top-bars";
constexpr const char* bottom_bars_key = "kasbelo-bottom-bars";

// What a view carries besides the page; lives as long as the view.
struct view_equipment {
  GtkWindow* window;
  detail::download_gate downloads;  // outlives the questions about downloads
  // Downloads waiting for the one question about them that is open.
  std::vector<std::function<void(bool)>> waiting_downloads;
  find_bar finder;
  permission_asker permissions;
  bool zoom_keys;

  view_equipment(GtkWindow* w, WebKitWebView* view, const view_services& services)
      : window(w),
        finder(view),
        permissions(view, services.permissions, services.may_ask),
        zoom_keys(services.zoom_keys) {}
};

// The page's own focus is kept in a script world of ours, which the page's scripts cannot see.
constexpr const char* focus_world = "kasbelo-focus";

void run_in_focus_world(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, focus_world, nullptr, nullptr, nullptr,
                                      nullptr);
}

// The view hands the keyboard to one of our widgets (a bar's field or button): the page's field
// and its caret are remembered, since a find moves the page's selection and the field loses its
// focus with it.
gboolean on_view_focus_out(GtkWidget* view, GdkEvent*, gpointer) {
  if (gtk_widget_in_destruction(view)) return FALSE;
  run_in_focus_world(WEBKIT_WEB_VIEW(view), R"((() => {
    const field = document.activeElement;
    globalThis.kasbeloFocus = null;
    if (!field || field === document.body) return;
    let start = null, end = null;
    try { start = field.selectionStart; end = field.selectionEnd; } catch (e) {}
    globalThis.kasbeloFocus = {field, start, end};
  })();)");
  return FALSE;
}

// One rule for everything of ours around the page: a widget that holds the keyboard focus and
// goes (destroyed, hidden, made insensitive) leaves the window with no focus at all, and a
// scanner's keys then reach nothing. The page takes the focus back at once, before the next key
// is read, and the field it remembered gets the focus and its caret back (unless the page moved
// the focus on meanwhile).
void on_window_focus_set(GtkWindow* window, GtkWidget* focus, gpointer view) {
  if (focus || gtk_widget_in_destruction(GTK_WIDGET(window)) ||
      gtk_widget_in_destruction(GTK_WIDGET(view)) || !gtk_widget_get_visible(GTK_WIDGET(view))) {
    return;
  }
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // A match the find bar selected may hold the page's selection while the field keeps the focus:
  // keys then reach the field and type nothing. The caret goes back into the field too.
  run_in_focus_world(WEBKIT_WEB_VIEW(view), R"((() => {
    const kept = globalThis.kasbeloFocus;
    globalThis.kasbeloFocus = null;
    if (!kept || !kept.field.isConnected) return;
    const now = document.activeElement;
    if (now && now !== document.body && now !== kept.field) return;  // the page moved it on
    if (now !== kept.field) kept.field.focus({preventScroll: true});
    try {
      if (kept.start !== null) kept.field.setSelectionRange(kept.start, kept.end);
    } catch (e) {}
  })();)");
}

GtkWidget* bar_stack(GtkAlign edge) {
  GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_valign(stack, edge);
  gtk_widget_set_halign(stack, GTK_ALIGN_FILL);
  gtk_widget_set_direction(stack, GTK_TEXT_DIR_RTL);
  return stack;
}

view_equipment* equipment_of(WebKitWebView* view) {
  return static_cast<view_equipment*>(g_object_get_data(G_OBJECT(view), equipment_key));
}

// Runs after the window's own key handling, which offers every key to the page first: a key
// the page took (preventDefault) never arrives here, one it left comes back to the window.
gboolean on_window_key(GtkWidget* window, GdkEventKey* key, gpointer view) {
  auto* equipment = static_cast<view_equipment*>(g_object_get_data(G_OBJECT(view), equipment_key));
  if (!equipment) return FALSE;
  // Only the view's own keys: typing in a bar's field stays there.
  if (gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(view)) return FALSE;
  return handle_browser_key(GTK_WINDOW(window), WEBKIT_WEB_VIEW(view), equipment->finder,
                            equipment->zoom_keys, *key);
}

// Runs before the window's own key handling (see handle_history_key).
gboolean on_window_history_key(GtkWidget* window, GdkEventKey* key, gpointer view) {
  if (gtk_window_get_focus(GTK_WINDOW(window)) != GTK_WIDGET(view)) return FALSE;
  return handle_history_key(WEBKIT_WEB_VIEW(view), *key);
}

}  // namespace

GtkWidget* equip_view(GtkWindow* window, WebKitWebView* view, const view_services& services) {
  // Bars take rows of their own above and below the page, which is made smaller rather than
  // covered: a till's total or its checkout button stays in sight.
  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* top = bar_stack(GTK_ALIGN_START);
  GtkWidget* bottom = bar_stack(GTK_ALIGN_END);
  gtk_box_pack_start(GTK_BOX(frame), top, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(frame), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(frame), bottom, FALSE, FALSE, 0);
  g_object_set_data(G_OBJECT(view), top_bars_key, top);
  g_object_set_data(G_OBJECT(view), bottom_bars_key, bottom);

  g_object_set_data_full(G_OBJECT(view), equipment_key,
                         hand_to_c(std::make_unique<view_equipment>(window, view, services)),
                         &destroy_handed<view_equipment>);
  for (const char* input : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, input, G_CALLBACK(+[](GtkWidget* v, GdkEvent*, gpointer) -> gboolean {
                       note_user_input(WEBKIT_WEB_VIEW(v));
                       return FALSE;  // the page still gets it
                     }),
                     nullptr);
  }
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     auto* e = equipment_of(v);
                     if (!e) return;
                     if (event == WEBKIT_LOAD_STARTED) {
                       e->downloads.on_load_started(detail::download_gate::clock::now());
                     } else if (event == WEBKIT_LOAD_COMMITTED) {
                       e->downloads.on_page_committed();
                     }
                   }),
                   nullptr);
  take_script_dialogs(view);
  take_printing(window, view, services.printing, services.may_print_directly);
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(&on_window_key), view,
                          G_CONNECT_AFTER);
  // After the window has let the focus go.
  g_signal_connect_object(window, "set-focus", G_CALLBACK(&on_window_focus_set), view,
                          G_CONNECT_AFTER);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(&on_view_focus_out), nullptr);
  g_signal_connect_object(window, "key-press-event", G_CALLBACK(&on_window_history_key), view,
                          GConnectFlags(0));
  // Gone with the view's widget, while the view and the bars are still whole.
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget* v, gpointer) {
                     g_object_set_data(G_OBJECT(v), equipment_key, nullptr);
                   }),
                   nullptr);
  return frame;
}

void note_user_input(WebKitWebView* view) {
  if (auto* e = equipment_of(view)) {
    e->downloads.on_user_input(detail::download_gate::clock::now());
  }
}

void decide_download(WebKitWebView* view, std::function<void(bool)> decided) {
  auto* e = view ? equipment_of(view) : nullptr;
  if (!e) {
    decided(true);  // not a page's: the program's own
    return;
  }
  switch (e->downloads.on_download(detail::download_gate::clock::now(),
                                   e->permissions.remembered_for_downloads())) {
    case detail::download_verdict::allow:
      decided(true);
      break;
    case detail::download_verdict::refuse:
      decided(false);
      break;
    case detail::download_verdict::ask:
      // One question for all of them; its answer serves the rest of the page. The gate and the
      // waiting list outlive the view's questions.
      e->waiting_downloads.push_back(std::move(decided));
      if (e->waiting_downloads.size() > 1) return;
      e->permissions.ask_about_downloads([e](bool is_allowed) {
        e->downloads.on_answer(is_allowed);
        for (auto& waiting : std::exchange(e->waiting_downloads, {})) waiting(is_allowed);
      });
      break;
  }
}

bool show_bar(WebKitWebView* view, GtkWidget* bar, bar_edge edge) {
  auto* stack = static_cast<GtkWidget*>(
      g_object_get_data(G_OBJECT(view), edge == bar_edge::top ? top_bars_key : bottom_bars_key));
  if (!stack) return false;
  gtk_box_pack_start(GTK_BOX(stack), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
  gtk_widget_show(stack);
  return true;
}

}  // namespace platform::gtk
