// SPDX-License-Identifier: MIT
#include "notice.h"

#include <string>
#include <utility>

#include "common/user_texts.h"
#include "gtk_ptr.h"

namespace platform::gtk {

namespace {

// The start page's colours: its background, its text and its retry button; the acting button of
// a question in the same ink.
constexpr const char* notice_css = R"(
  .kasbelo-stopped { background-color: #fafaf3; }
  .kasbelo-stopped label { color: #06281e; }
  .kasbelo-stopped .kasbelo-title { font-size: 20px; font-weight: bold; }
  .kasbelo-stopped button { background-image: none; background-color: #123227; color: #ffffff;
                            border: none; border-radius: 10px; padding: 12px 48px; }
  .kasbelo-stopped button label { color: #ffffff; }
  .kasbelo-stopped button.kasbelo-secondary { background-color: #ffffff;
                                              border: 2px solid #123227; }
  .kasbelo-stopped button.kasbelo-secondary label { color: #123227; }
  .kasbelo-question button.kasbelo-action { background-image: none; background-color: #123227;
                                            border: none; }
  .kasbelo-question button.kasbelo-action label { color: #ffffff; }
)";

// Copies the view into a std::string because a string_view need not end in a null character, which
// GTK relies on. Centre justification applies to the lines of a wrapped text among themselves.
GtkWidget* wrapped_label(std::string_view text) {
  GtkWidget* label = gtk_label_new(std::string(text).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  return label;
}

}  // namespace

// The style sheet is parsed on the first call only; later calls attach the same provider to the
// screen of their own widget.
void use_notice_style(GtkWidget* widget) {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();  // kept for the life of the process
    gtk_css_provider_load_from_data(made, notice_css, -1, nullptr);
    return made;
  }();
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Sets the widget, then calls itself for its children. gtk_container_forall also visits internal
// children that a container creates for itself, which gtk_container_foreach would skip. Widgets
// added after the call are not reached, so call it when the tree is complete.
void make_right_to_left(GtkWidget* widget) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { make_right_to_left(child); },
        nullptr);
  }
}

// Builds the whole panel once, hidden, with the stopped-page texts as a start; show() replaces the
// title, the hint and the first button's label. Both buttons get `this` as their signal data, so
// the object must stay at the same address for as long as they can be clicked.
page_notice::page_notice() {
  m_panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_style_context_add_class(gtk_widget_get_style_context(m_panel), "kasbelo-stopped");
  use_notice_style(m_panel);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  // The column asks for the panel's spare height, so that centring has room to work in and the
  // text sits in the middle of the covered view.
  gtk_widget_set_vexpand(column, TRUE);
  m_title = wrapped_label(text_of(notice::page_stopped).title);
  gtk_style_context_add_class(gtk_widget_get_style_context(m_title), "kasbelo-title");
  m_hint = wrapped_label(text_of(notice::page_stopped).hint);
  m_button = gtk_button_new_with_label(std::string(texts::retry).c_str());
  g_signal_connect(m_button, "clicked", G_CALLBACK(&page_notice::on_clicked), this);
  // Only for a page that may still come back by itself (a hung one).
  m_wait_button = gtk_button_new_with_label(std::string(texts::wait).c_str());
  g_signal_connect(m_wait_button, "clicked", G_CALLBACK(&page_notice::on_wait_clicked), this);
  gtk_style_context_add_class(gtk_widget_get_style_context(m_wait_button), "kasbelo-secondary");
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  gtk_widget_set_halign(buttons, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(buttons), m_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons), m_wait_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), m_title, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), m_hint, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m_panel), column, TRUE, TRUE, 0);
  // Runs after the last pack call, because it reaches only the widgets already in the tree.
  make_right_to_left(m_panel);
  // The contents are shown now because show() only shows the panel itself, and the panel's
  // no-show-all setting stops an outer show_all from reaching inside. This also shows the wait
  // button, so it has to be hidden afterwards.
  gtk_widget_show_all(column);
  gtk_widget_set_no_show_all(m_wait_button, TRUE);
  gtk_widget_hide(m_wait_button);
  gtk_widget_set_no_show_all(m_panel, TRUE);  // hidden until needed
}

// Calling this while the panel is visible replaces its texts and both callbacks; the earlier
// callbacks are dropped without being called.
void page_notice::show(notice what, std::function<void()> retry, std::function<void()> wait) {
  const notice_text text = text_of(what);
  gtk_label_set_text(GTK_LABEL(m_title), std::string(text.title).c_str());
  gtk_label_set_text(GTK_LABEL(m_hint), std::string(text.hint).c_str());
  gtk_button_set_label(GTK_BUTTON(m_button), std::string(text.button).c_str());
  // Must come before `wait` is moved into m_wait, since a moved-from function no longer tells
  // whether one was given.
  gtk_widget_set_visible(m_wait_button, wait != nullptr);
  m_retry = std::move(retry);
  m_wait = std::move(wait);
  gtk_widget_show(m_panel);
}

// Clearing both callbacks also releases whatever they captured, so a hidden panel keeps nothing
// alive.
void page_notice::hide() {
  gtk_widget_hide(m_panel);
  m_retry = nullptr;
  m_wait = nullptr;
}

void page_notice::on_clicked(GtkButton*, gpointer data) {
  auto* self = static_cast<page_notice*>(data);
  // Taken out before hide(), which would clear it. The panel is hidden before the callback runs,
  // so a retry that fails at once can call show() again and the panel stays up with its new
  // callbacks.
  auto retry = std::exchange(self->m_retry, nullptr);
  self->hide();
  if (retry) retry();
}

// The same order as in on_clicked. Here hide() drops the retry callback uncalled, so after
// choosing to wait, a new offer to retry needs another show().
void page_notice::on_wait_clicked(GtkButton*, gpointer data) {
  auto* self = static_cast<page_notice*>(data);
  auto wait = std::exchange(self->m_wait, nullptr);
  self->hide();
  if (wait) wait();
}

// Returns a bar that is neither in a container nor shown: the caller adds it to the window and
// must show its children along with it.
GtkWidget* make_data_not_saved_bar(const std::string& folder) {
  GtkWidget* bar = gtk_info_bar_new_with_buttons(std::string(texts::understood).c_str(),
                                                 GTK_RESPONSE_CLOSE, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
  GtkWidget* text = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  // The path reads left to right inside the right-to-left sentence.
  const std::string isolated_path = "\u2066" + folder + "\u2069";
  // Each text gets a label of its own, so the path stands on a separate line between the message
  // and the hint.
  for (const std::string& line : {std::string(texts::data_not_saved), isolated_path,
                                  std::string(texts::data_not_saved_hint)}) {
    GtkWidget* label = gtk_label_new(line.c_str());
    // An alignment of 0 means the start of the line, which becomes the right edge once
    // make_right_to_left has run.
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(text), label, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), text);
  make_right_to_left(bar);
  // The response code is ignored, so whichever response arrives closes the bar. The handler needs
  // no data because the signal hands it the bar itself.
  g_signal_connect(bar, "response", G_CALLBACK(+[](GtkInfoBar* b, gint, gpointer) {
                     gtk_widget_destroy(GTK_WIDGET(b));
                   }),
                   nullptr);
  return bar;
}

}  // namespace platform::gtk
