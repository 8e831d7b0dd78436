// SPDX-License-Identifier: MIT
// Which window settings a backend can honour, and the first document of a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/config.h"

namespace platform::detail {

// Every setting of a window entry that a backend applies (all but `label`, `create` and `url`,
// which the core handles), in declaration order. The one list of them: the check of a build
// request and each backend's honoured set are written in its names, so a setting misspelt there
// does not build. A member added to window_entry belongs here too.
// clang-format off
#define KASBELO_WINDOW_SETTINGS(X) \
  X(title) \
  X(width) \
  X(height) \
  X(min_width) \
  X(min_height) \
  X(max_width) \
  X(max_height) \
  X(x) \
  X(y) \
  X(center) \
  X(prevent_overflow) \
  X(resizable) \
  X(maximizable) \
  X(minimizable) \
  X(closable) \
  X(fullscreen) \
  X(maximized) \
  X(visible) \
  X(focus) \
  X(focusable) \
  X(decorations) \
  X(shadow) \
  X(transparent) \
  X(always_on_top) \
  X(always_on_bottom) \
  X(visible_on_all_workspaces) \
  X(content_protected) \
  X(skip_taskbar) \
  X(theme) \
  X(background_color) \
  X(window_effects) \
  X(parent) \
  X(drag_drop_enabled) \
  X(use_https_scheme) \
  X(incognito) \
  X(data_directory) \
  X(user_agent) \
  X(additional_browser_args) \
  X(proxy_url) \
  X(zoom_hotkeys_enabled) \
  X(browser_extensions_enabled) \
  X(javascript_enabled) \
  X(autofill) \
  X(link_previews) \
  X(devtools) \
  X(background_throttling) \
  X(scrollbar_style)
// clang-format on

// One setting of a window entry, by its member's name.
enum class window_setting {
#define KASBELO_SETTING_ENUMERATOR(member) member,
  KASBELO_WINDOW_SETTINGS(KASBELO_SETTING_ENUMERATOR)
#undef KASBELO_SETTING_ENUMERATOR
};

// The setting's name as window entries and errors spell it.
std::string_view name_of(window_setting setting);

// Every setting, in declaration order.
std::span<const window_setting> window_settings();

// The first setting of `settings` that is away from its default and not in
// `honoured`, or nullopt when the backend can honour them all.
std::optional<window_setting> unhonoured_setting(const window_entry& settings,
                                                 std::span<const window_setting> honoured);

// Whether a window's web view offers developer tools: as its `devtools` setting says, otherwise
// only in a build made for debugging (a merchant's build keeps them shut).
constexpr bool devtools_enabled(const window_entry& settings) {
#ifdef NDEBUG
  constexpr bool debugging_build = false;
#else
  constexpr bool debugging_build = true;
#endif
  return settings.devtools.value_or(debugging_build);
}

// The URL a window loads first: its `url` setting when that is absolute, or an
// application page under `local_origin` (which has no trailing "/").
std::string start_url(const window_entry& settings, std::string_view local_origin);

}  // namespace platform::detail
