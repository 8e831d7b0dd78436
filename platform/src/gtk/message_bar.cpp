// SPDX-License-Identifier: MIT
#include "message_bar.h"

#include <memory>
#include <utility>

#include "gtk_ptr.h"
#include "texts_ar.h"

namespace platform::gtk {

namespace {

// Builds a bar as a tree of GTK widgets whose root box owns the C++ object, so there is no
// separate owner to keep. make() stores the object in the box's data under this key, and it is
// deleted when the last reference to the box goes. Buttons keep their click handlers the same way,
// in their own data. The constructor lays out the fixed parts once; later calls only change the
// text, the contents of the button box and the progress line.
constexpr const char* bar_key = "kasbelo-message-bar";
constexpr const char* click_key = "kasbelo-click";

// The start page's palette: off-white ground, dark green ink, light line.
constexpr const char* bar_css = R"css(
.kasbelo-bar { background: #fafaf3; color: #123227; border: 1px solid #dfe5df;
  border-radius: 12px; padding: 8px 12px; margin: 8px; }
.kasbelo-bar label { color: #123227; font-size: 15px; }
.kasbelo-bar button { border-radius: 12px; padding: 4px 14px; font-weight: bold;
  background: #ffffff; color: #123227; border: 1px solid #dfe5df; box-shadow: none;
  text-shadow: none; background-image: none; }
.kasbelo-bar button label { color: #123227; }
.kasbelo-bar button.kasbelo-primary { background: #123227; border: 0; }
.kasbelo-bar button.kasbelo-primary label { color: #ffffff; }
.kasbelo-bar progressbar progress { background: #123227; border: 0; min-height: 6px; }
.kasbelo-bar progressbar trough { background: #dfe5df; border: 0; min-height: 6px; }
)css";

// The flag makes the first bar install the style and later ones return at once, so the screen gets
// one provider however many bars are made. It is a plain bool, so bars must be made on the GTK
// thread.
void load_style_once() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  auto provider = adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), bar_css, -1, nullptr);
  // The screen takes its own reference to the provider, so the style stays in force after
  // `provider` lets go of its reference at the end of this function.
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Returns its argument so that it can wrap a constructor call. The direction is set on this one
// widget and is not passed on to children, which is why the boxes, labels and buttons here are
// wrapped one by one.
GtkWidget* rtl(GtkWidget* w) {
  gtk_widget_set_direction(w, GTK_TEXT_DIR_RTL);
  return w;
}

// A bar's buttons and boxes answer the pointer without taking the keyboard from the page: a
// scanner's next keys still reach the field (and its Return never presses or unticks them).
GtkWidget* out_of_the_keys_way(GtkWidget* w) {
  gtk_widget_set_focus_on_click(w, FALSE);
  return w;
}

}  // namespace

// Replaces only the first "%s"; a second one stays for the caller, as the permission question uses
// it: "%s wants %s" with "shop.example" becomes "shop.example wants %s", the name wrapped in the
// isolate marks. A format without "%s" comes back unchanged and the value is dropped.
std::string format_with_isolate(const char* format, const std::string& value) {
  const std::string isolated = "\u2068" + value + "\u2069";
  std::string out = format;
  if (auto at = out.find("%s"); at != std::string::npos) out.replace(at, 2, isolated);
  return out;
}

message_bar::message_bar() {
  load_style_once();
  m_box = rtl(gtk_box_new(GTK_ORIENTATION_VERTICAL, 6));
  gtk_style_context_add_class(gtk_widget_get_style_context(m_box), "kasbelo-bar");
  GtkWidget* row = rtl(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  m_label = rtl(gtk_label_new(""));
  gtk_label_set_xalign(GTK_LABEL(m_label), 0);  // the start of the line: right in RTL
  gtk_label_set_line_wrap(GTK_LABEL(m_label), TRUE);
  gtk_box_pack_start(GTK_BOX(row), m_label, TRUE, TRUE, 0);
  m_buttons = rtl(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8));
  gtk_box_pack_start(GTK_BOX(row), m_buttons, FALSE, FALSE, 0);
  GtkWidget* close_button = out_of_the_keys_way(rtl(gtk_button_new_with_label("×")));
  gtk_widget_set_tooltip_text(close_button, texts::close_bar);
  g_signal_connect(close_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     auto* bar = static_cast<message_bar*>(self);
                     // Held: what runs on closing may drop the last other reference.
                     const auto box = retain(bar->m_box);
                     // Taking the handler out first means it runs at most once, and keeps the
                     // function alive while it runs, even if it destroys the bar. A permission
                     // question does just that: its handler ends in the question's destructor,
                     // which destroys this box, and the destroy below then meets a box that is
                     // still held.
                     if (auto closing = std::exchange(bar->m_on_close, nullptr)) closing();
                     gtk_widget_destroy(box.get());
                   }),
                   this);
  gtk_box_pack_end(GTK_BOX(row), close_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m_box), row, FALSE, FALSE, 0);
  m_progress = rtl(gtk_progress_bar_new());
  // Without this, a show_all on the window would reveal an empty progress line; set_progress is
  // what makes it visible.
  gtk_widget_set_no_show_all(m_progress, TRUE);
  gtk_box_pack_start(GTK_BOX(m_box), m_progress, FALSE, FALSE, 0);
}

message_bar& message_bar::make() {
  // Written with new because the constructor is private and std::make_unique could not call it.
  auto bar = std::unique_ptr<message_bar>(new message_bar());
  // The reference is taken before `bar` is moved from, since the next call needs both the box and
  // the ownership, and the caller gets the reference back.
  message_bar& out = *bar;
  g_object_set_data_full(G_OBJECT(out.m_box), bar_key, hand_to_c(std::move(bar)),
                         &destroy_handed<message_bar>);
  return out;
}

void message_bar::set_text(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(m_label), text.c_str());
}

GtkWidget* message_bar::add_button(const char* label, bool is_primary,
                                   std::function<void()> on_click) {
  GtkWidget* button = out_of_the_keys_way(rtl(gtk_button_new_with_label(label)));
  if (is_primary) {
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "kasbelo-primary");
  }
  using click = std::function<void()>;
  // The button owns its handler, so removing the button also frees whatever the handler captured.
  g_object_set_data_full(G_OBJECT(button), click_key,
                         hand_to_c(std::make_unique<click>(std::move(on_click))),
                         &destroy_handed<click>);
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer) {
                     // Copied: the handler may remove the button and so its data.
                     const click run =
                         *static_cast<click*>(g_object_get_data(G_OBJECT(b), click_key));
                     run();
                   }),
                   nullptr);
  gtk_box_pack_start(GTK_BOX(m_buttons), button, FALSE, FALSE, 0);
  // Shown here because buttons may be added after the bar is already on screen, when no further
  // show_all need follow.
  gtk_widget_show(button);
  return button;
}

// The check box goes into the same box as the buttons, so remove_buttons takes it away too. The
// returned widget is how the caller reads its state later.
GtkWidget* message_bar::add_check(const char* label, bool is_active) {
  GtkWidget* check = out_of_the_keys_way(rtl(gtk_check_button_new_with_label(label)));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), is_active);
  gtk_box_pack_start(GTK_BOX(m_buttons), check, FALSE, FALSE, 0);
  gtk_widget_show(check);
  return check;
}

void message_bar::remove_buttons() {
  // GTK returns a fresh list of the children, so destroying them during the walk does not disturb
  // it. The close button sits in the outer row, not in this box, and stays.
  const g_list_ptr children(gtk_container_get_children(GTK_CONTAINER(m_buttons)));
  for (GList* c = children.get(); c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
}

// Values above 1 are cut to a full line: 1.2 shows as 1, 0 shows an empty line and -1 hides it.
// The text and buttons are left alone.
void message_bar::set_progress(double fraction) {
  if (fraction < 0) {
    gtk_widget_hide(m_progress);
    return;
  }
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress), fraction > 1 ? 1 : fraction);
  gtk_widget_show(m_progress);
}

// Does not run the on_close handler, which belongs to the user's own closing. Unless someone else
// holds the box, the bar object is deleted here too, so the reference from make() must not be used
// afterwards.
void message_bar::close() { gtk_widget_destroy(m_box); }

}  // namespace platform::gtk
