// SPDX-License-Identifier: MIT
#include "find_bar.h"

#include <gdk/gdkkeysyms.h>

#include <string>

#include "texts_ar.h"
#include "view_frame.h"

namespace platform::gtk {

namespace {

constexpr guint find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint max_counted_matches = 1000;

}  // namespace

find_bar::find_bar(WebKitWebView* view)
    : m_view(view), m_finder(webkit_web_view_get_find_controller(view)) {
  m_box.reset(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8))));
  gtk_widget_set_direction(m_box.get(), GTK_TEXT_DIR_RTL);
  gtk_style_context_add_class(gtk_widget_get_style_context(m_box.get()), "kasbelo-bar");
  gtk_widget_set_halign(m_box.get(), GTK_ALIGN_START);  // the top right corner, as in an RTL page
  m_entry = gtk_search_entry_new();
  gtk_widget_set_direction(m_entry, GTK_TEXT_DIR_RTL);
  gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), texts::find_placeholder);
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 22);
  m_count = gtk_label_new("");
  gtk_widget_set_direction(m_count, GTK_TEXT_DIR_RTL);
  gtk_box_pack_start(GTK_BOX(m_box.get()), m_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(m_box.get()), m_count, FALSE, FALSE, 0);
  g_signal_connect(m_entry, "search-changed", G_CALLBACK(&find_bar::on_changed), this);
  g_signal_connect(m_entry, "key-press-event", G_CALLBACK(&find_bar::on_key), this);
  g_signal_connect(m_finder, "counted-matches", G_CALLBACK(&find_bar::on_found), this);
  g_signal_connect(m_finder, "failed-to-find-text", G_CALLBACK(&find_bar::on_not_found), this);
}

find_bar::~find_bar() {
  // The entry's handlers go with the entry; the view (and its finder) is still whole here.
  g_signal_handlers_disconnect_by_data(m_finder, this);
  g_signal_handlers_disconnect_by_data(m_entry, this);
}

void find_bar::open() {
  if (!m_is_placed) m_is_placed = show_bar(m_view, m_box.get(), bar_edge::top);
  gtk_widget_show_all(m_box.get());
  gtk_widget_grab_focus(m_entry);
  gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
}

void find_bar::close() {
  webkit_find_controller_search_finish(m_finder);
  // The page takes the focus back from the hidden field, with its own field (view_frame.cpp).
  gtk_widget_hide(m_box.get());
}

void find_bar::on_changed(GtkSearchEntry* entry, gpointer data) {
  auto* self = static_cast<find_bar*>(data);
  // The entry tells of a change a moment after the typing: by then the bar may be closed, and a
  // search would select the match and take the focus from the page's field.
  if (!gtk_widget_get_visible(self->m_box.get())) return;
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(self->m_finder);
    gtk_label_set_text(GTK_LABEL(self->m_count), "");
    return;
  }
  webkit_find_controller_search(self->m_finder, text, find_options, max_counted_matches);
  webkit_find_controller_count_matches(self->m_finder, text, find_options, max_counted_matches);
}

gboolean find_bar::on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<find_bar*>(data);
  switch (event->keyval) {
    case GDK_KEY_Escape:
      self->close();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      if (event->state & GDK_SHIFT_MASK) {
        webkit_find_controller_search_previous(self->m_finder);
      } else {
        webkit_find_controller_search_next(self->m_finder);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void find_bar::on_found(WebKitFindController*, guint matches, gpointer data) {
  auto* self = static_cast<find_bar*>(data);
  std::string text = texts::find_matches;
  text.replace(text.find("%u"), 2, std::to_string(matches));
  gtk_label_set_text(GTK_LABEL(self->m_count), text.c_str());
}

void find_bar::on_not_found(WebKitFindController*, gpointer data) {
  gtk_label_set_text(GTK_LABEL(static_cast<find_bar*>(data)->m_count), texts::find_nothing);
}

}  // namespace platform::gtk
