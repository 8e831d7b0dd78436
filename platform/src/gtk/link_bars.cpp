// SPDX-License-Identifier: MIT
#include "link_bars.h"

#include <memory>
#include <string_view>
#include <utility>

#include "common/user_texts.h"
#include "gtk_ptr.h"
#include "message_bar.h"
#include "url/url.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

constexpr const char* question_key = "kasbelo-link-question";
constexpr const char* no_program_key = "kasbelo-no-program-strip";
constexpr guint no_program_seconds = 5;

// The bar of one kind a view shows, forgotten when the bar goes.
struct shown_bar {
  GtkWidget* bar = nullptr;
  shown_bar() = default;
  shown_bar(const shown_bar&) = delete;
  shown_bar& operator=(const shown_bar&) = delete;
  ~shown_bar() {
    if (bar) g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
  }
  void replace_with(GtkWidget* next) {
    if (bar) {
      g_object_remove_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
      gtk_widget_destroy(std::exchange(bar, nullptr));
    }
    bar = next;
    if (bar) g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&bar));
  }
};

shown_bar& shown_of(WebKitWebView* view, const char* key) {
  auto* shown = static_cast<shown_bar*>(g_object_get_data(G_OBJECT(view), key));
  if (!shown) {
    gpointer made = hand_to_c(std::make_unique<shown_bar>());
    g_object_set_data_full(G_OBJECT(view), key, made, &destroy_handed<shown_bar>);
    shown = static_cast<shown_bar*>(made);
  }
  return *shown;
}

// Whether `view` is still inside a window, so that a bar may be put above its page.
bool is_in_a_window(WebKitWebView* view) {
  return gtk_widget_is_toplevel(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

// Shows `bar` above the page of `view` in place of the one of `key` shown before; false (and
// the bar gone) when the view has no place for it.
bool show_in_place_of(WebKitWebView* view, const char* key, message_bar& bar) {
  if (!is_in_a_window(view) || !show_bar(view, bar.widget(), bar_edge::top)) {
    gtk_widget_destroy(bar.widget());
    return false;
  }
  shown_of(view, key).replace_with(bar.widget());
  return true;
}

}  // namespace

void ask_to_open_elsewhere(WebKitWebView* view, const std::string& target,
                           std::function<void()> open) {
  message_bar& bar = message_bar::make();
  // The scheme names the program's kind (zoommtg, skype): the rest of a link says little.
  const auto parsed = url::parse(target);
  const std::string scheme = parsed ? std::string(parsed->scheme()) + ":" : target;
  bar.set_text(std::string(texts::open_link_elsewhere) + " " + format_with_isolate("«%s»", scheme));
  GtkWidget* widget = bar.widget();
  // Each button closes the bar first: what it then runs may show another one.
  // Right to left: "open" beside the question, as "allow" is in a permission's.
  bar.add_button(std::string(texts::open_link).c_str(), true, [widget, open = std::move(open)] {
    gtk_widget_destroy(widget);
    open();
  });
  bar.add_button(std::string(texts::cancel).c_str(), false,
                 [widget] { gtk_widget_destroy(widget); });
  show_in_place_of(view, question_key, bar);
}

void tell_no_program_for_link(WebKitWebView* view) {
  message_bar& bar = message_bar::make();
  bar.set_text(std::string(texts::no_program_for_link));
  if (!show_in_place_of(view, no_program_key, bar)) return;
  // Held by the timer: the strip may be closed, or its window gone, before it runs out.
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, no_program_seconds,
      [](gpointer held) -> gboolean {
        GtkWidget* strip = static_cast<g_object_ptr<GtkWidget>*>(held)->get();
        if (gtk_widget_get_parent(strip)) gtk_widget_destroy(strip);
        return G_SOURCE_REMOVE;
      },
      hand_to_c(std::make_unique<g_object_ptr<GtkWidget>>(retain(bar.widget()))),
      &destroy_handed<g_object_ptr<GtkWidget>>);
}

}  // namespace platform::gtk
