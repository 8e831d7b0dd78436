// SPDX-License-Identifier: MIT
// The rules of a window's calls, checked here once for every platform before the platform's
// half (`*_impl`) acts, and what a window answers for the calls a backend does not offer yet.
#include "common/window_settings.h"
#include "platform/app.h"

namespace platform {

// Restoring, raising or maximizing a hidden window would show it: the window stays as its owner
// left it.
result<void> window::unminimize() {
  if (!is_visible_impl()) return error{"the window is hidden"};
  return unminimize_impl();
}

result<void> window::set_focus() {
  if (!is_visible_impl()) return error{"the window is hidden"};
  if (!m_settings.focusable) return error{"the window takes no focus"};
  return set_focus_impl();
}

result<void> window::toggle_devtools() {
  if (!detail::devtools_enabled(m_settings)) {
    return error{"the developer tools are off for this window"};
  }
  return toggle_devtools_impl();
}

result<window_state> window::read_state() const {
  auto s = read_state_impl();
  if (!s) return s;
  // What the settings forbid, no native flag grants: a window whose system menu offers a close
  // or whose frame resizes is still neither closable nor maximizable when its settings say so.
  s->is_closable = s->is_closable && m_settings.closable;
  s->is_maximizable = m_settings.maximizable && s->is_resizable;
  s->is_minimizable = m_settings.minimizable;
  return s;
}

result<screen_state> window::read_screen() const { return read_screen_impl(); }

result<void> window::toggle_maximize() {
  if (!is_visible_impl()) return error{"the window is hidden"};
  auto s = read_state();
  if (!s) return s.failure();
  // A maximized window may always go back, even one whose settings forbid maximizing.
  if (s->is_maximized) return set_maximized_impl(false);
  if (!s->is_maximizable) return error{"the window cannot be maximized"};
  return set_maximized_impl(true);
}

result<void> window::toggle_devtools_impl() {
  return error{"this platform cannot open the developer tools on request yet"};
}

result<window_state> window::read_state_impl() const {
  return error{"this platform cannot read a window's state yet"};
}

result<screen_state> window::read_screen_impl() const {
  return error{"this platform cannot read the monitors yet"};
}

result<void> window::set_maximized_impl(bool) {
  return error{"this platform cannot maximize a window on request yet"};
}

}  // namespace platform
