// SPDX-License-Identifier: MIT
// What the shell itself shows inside a window, right to left in Arabic like the start page.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "common/user_texts.h"

namespace platform::gtk {

// A panel that covers a web view whose page stopped working or could not be loaded, with a
// button to try again. Hidden until shown; lives inside the window's overlay.
class page_notice {
 public:
  page_notice();
  GtkWidget* widget() const { return m_panel; }
  // Shows the panel saying `what`; the button hides it again and then calls `retry`. With
  // `wait`, a second button ("wait") hides it and calls that instead.
  void show(notice what, std::function<void()> retry, std::function<void()> wait = {});
  // Hides the panel without calling anything.
  void hide();

 private:
  static void on_clicked(GtkButton*, gpointer self);
  static void on_wait_clicked(GtkButton*, gpointer self);
  GtkWidget* m_panel;  // owned by its container once added
  GtkWidget* m_title;
  GtkWidget* m_hint;
  GtkWidget* m_button;
  GtkWidget* m_wait_button;
  std::function<void()> m_retry;
  std::function<void()> m_wait;
};

// The start page's colours for our notices and questions, on the screen of `widget`.
void use_notice_style(GtkWidget* widget);

// Lays a finished piece of the window out right to left, all the way down (GTK widgets do not
// take their direction from their parent).
void make_right_to_left(GtkWidget* widget);

// A bar at the top of a window saying that the merchant's data cannot be saved in `folder`;
// its button closes it.
GtkWidget* make_data_not_saved_bar(const std::string& folder);

}  // namespace platform::gtk
