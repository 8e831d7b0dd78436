// SPDX-License-Identifier: MIT
// What the shell itself shows inside a window, right to left in Arabic like the start page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform::gtk {

// A panel that covers a web view whose page stopped working, with a button to try again.
// Hidden until shown; lives inside the window's overlay.
class stopped_page_notice {
 public:
  stopped_page_notice();
  GtkWidget* widget() const { return m_panel; }
  // Shows the panel; the button hides it again and then calls `retry`.
  void show(std::function<void()> retry);

 private:
  static void on_clicked(GtkButton*, gpointer self);
  GtkWidget* m_panel;  // owned by its container once added
  std::function<void()> m_retry;
};

// A bar at the top of a window saying that the merchant's data cannot be saved in `folder`;
// its button closes it.
GtkWidget* make_data_not_saved_bar(const std::string& folder);

}  // namespace platform::gtk
