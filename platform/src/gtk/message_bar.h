// SPDX-License-Identifier: MIT
// A small Arabic message bar laid out right to left in the start page's colours: a line of
// text, buttons, an optional progress line and a close button. Downloads and permission
// questions are told with it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace platform::gtk {

// "%s" of `format` replaced by `value` set in a first-strong isolate.
std::string format_with_isolate(const char* format, const std::string& value);

class message_bar {
 public:
  // The bar's C++ half lives as long as its widget; it is reached through `widget()`.
  static message_bar& make();
  GtkWidget* widget() const { return m_box; }

  void set_text(const std::string& text);
  // A button at the end of the row; `is_primary` gives it the dark filled style.
  GtkWidget* add_button(const char* label, bool is_primary, std::function<void()> on_click);
  GtkWidget* add_check(const char* label, bool is_active);
  void remove_buttons();
  // Runs `closing` when the user closes the bar with its close button, before it goes.
  void on_close(std::function<void()> closing) { m_on_close = std::move(closing); }
  // Shows the progress line at `fraction` (0..1), or hides it for a negative one.
  void set_progress(double fraction);
  // Removes the bar from its window.
  void close();

 private:
  message_bar();
  GtkWidget* m_box = nullptr;  // owns *this through its data
  GtkWidget* m_label = nullptr;
  GtkWidget* m_buttons = nullptr;
  GtkWidget* m_progress = nullptr;
  std::function<void()> m_on_close;
};

}  // namespace platform::gtk
