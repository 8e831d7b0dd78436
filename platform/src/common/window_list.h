// SPDX-License-Identifier: MIT
// The windows a backend has alive, so that what its engine reports (a web view) or what a
// page names (a label) leads back to a window. `Window` has label() and view().
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

template <class Window>
class window_list {
 public:
  void add(Window& w) { m_windows.push_back(&w); }
  void remove(const Window& w) { std::erase(m_windows, &w); }

  // The window whose own web view is `view`; nullptr for pop-ups and strangers.
  template <class View>
  Window* by_view(const View* view) const {
    if (!view) return nullptr;
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [view](const Window* w) { return w->view() == view; });
    return it == m_windows.end() ? nullptr : *it;
  }

  Window* by_label(std::string_view label) const {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [label](const Window* w) { return w->label() == label; });
    return it == m_windows.end() ? nullptr : *it;
  }

  // In the order the windows were made.
  const std::vector<Window*>& all() const { return m_windows; }

  // In the order the windows were made.
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    out.reserve(m_windows.size());
    for (const Window* w : m_windows) out.push_back(w->label());
    return out;
  }

 private:
  std::vector<Window*> m_windows;
};

}  // namespace platform::detail
