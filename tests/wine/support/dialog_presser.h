// SPDX-License-Identifier: MIT
// Finds a dialog of this process, notes what it shows and presses its OK button: a modal
// dialog would otherwise wait forever under Wine's null display driver.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace kasbelo::test {

// What the dialog showed: its title, and the class and text of each child window.
struct seen_dialog {
  std::string title;
  std::vector<std::string> child_texts;
  bool has_error_icon = false;
};

// Starts looking for the dialog titled `title` (any dialog when empty) on a thread of its
// own; the future is ready once OK was pressed (or empty after `patience` without one).
// `before_press`, when given, sees the dialog before OK is pressed (a program may end as
// soon as its dialog is dismissed).
std::future<seen_dialog> press_ok_when_shown(
    std::wstring title, std::chrono::milliseconds patience,
    std::function<void(const seen_dialog&)> before_press = {});

}  // namespace kasbelo::test
