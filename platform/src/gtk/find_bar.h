// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "gtk_ptr.h"

namespace platform::gtk {

// A small search field over the page driven by WebKit's find controller: typing searches,
// Enter and Shift+Enter go to the next and previous match, Escape closes it.
class find_bar {
 public:
  explicit find_bar(WebKitWebView* view);
  ~find_bar();
  find_bar(const find_bar&) = delete;
  find_bar& operator=(const find_bar&) = delete;

  // Shows the bar (placing it over the page the first time) and puts the cursor in its field.
  void open();
  void close();

 private:
  static void on_changed(GtkSearchEntry*, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey*, gpointer self);
  static void on_found(WebKitFindController*, guint matches, gpointer self);
  static void on_not_found(WebKitFindController*, gpointer self);

  WebKitWebView* m_view;
  WebKitFindController* m_finder;  // the view's own
  g_object_ptr<GtkWidget> m_box;   // held so that it outlives its window safely
  GtkWidget* m_entry = nullptr;
  GtkWidget* m_count = nullptr;
  bool m_is_placed = false;
};

}  // namespace platform::gtk
