// SPDX-License-Identifier: MIT
// The rules of a window's calls, checked once for every platform, and what a window answers
// for the calls a backend does not offer yet.
#include "common/window_settings.h"
#include "platform/app.h"

namespace platform {

// Restoring or raising a hidden window would show it: the window stays as its owner left it.
result<void> window::unminimize() {
  if (!is_visible_impl()) return error{"the window is hidden"};
  return unminimize_impl();
}

result<void> window::set_focus() {
  if (!is_visible_impl()) return error{"the window is hidden"};
  return set_focus_impl();
}

result<void> window::toggle_devtools() {
  if (!detail::devtools_enabled(m_settings)) {
    return error{"the developer tools are off for this window"};
  }
  return toggle_devtools_impl();
}

result<void> window::toggle_devtools_impl() {
  return error{"this platform cannot open the developer tools on request yet"};
}

result<window_state> window::read_state() const {
  return error{"this platform cannot read a window's state yet"};
}

result<screen_state> window::read_screen() const {
  return error{"this platform cannot read the monitors yet"};
}

result<void> window::toggle_maximize() {
  return error{"this platform cannot maximize a window on request yet"};
}

}  // namespace platform
