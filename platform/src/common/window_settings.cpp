// SPDX-License-Identifier: MIT
#include "common/window_settings.h"

#include <algorithm>
#include <array>

namespace platform::detail {

namespace {

struct setting {
  std::string_view name;
  bool (*is_default)(const window_entry& entry);
};

// One row per member of window_entry; a member added there and not here is
// never checked, so keep them in step.
#define KASBELO_SETTING(member)                                                      \
  setting {                                                                          \
#member, [](const window_entry& e) { return e.member == window_entry{}.member; } \
  }

constexpr std::array settings{
    KASBELO_SETTING(title),
    KASBELO_SETTING(width),
    KASBELO_SETTING(height),
    KASBELO_SETTING(min_width),
    KASBELO_SETTING(min_height),
    KASBELO_SETTING(max_width),
    KASBELO_SETTING(max_height),
    KASBELO_SETTING(x),
    KASBELO_SETTING(y),
    KASBELO_SETTING(center),
    KASBELO_SETTING(prevent_overflow),
    KASBELO_SETTING(resizable),
    KASBELO_SETTING(maximizable),
    KASBELO_SETTING(minimizable),
    KASBELO_SETTING(closable),
    KASBELO_SETTING(fullscreen),
    KASBELO_SETTING(maximized),
    KASBELO_SETTING(visible),
    KASBELO_SETTING(focus),
    KASBELO_SETTING(focusable),
    KASBELO_SETTING(decorations),
    KASBELO_SETTING(shadow),
    KASBELO_SETTING(transparent),
    KASBELO_SETTING(always_on_top),
    KASBELO_SETTING(always_on_bottom),
    KASBELO_SETTING(visible_on_all_workspaces),
    KASBELO_SETTING(content_protected),
    KASBELO_SETTING(skip_taskbar),
    KASBELO_SETTING(theme),
    KASBELO_SETTING(background_color),
    KASBELO_SETTING(window_effects),
    KASBELO_SETTING(parent),
    KASBELO_SETTING(drag_drop_enabled),
    KASBELO_SETTING(use_https_scheme),
    KASBELO_SETTING(incognito),
    KASBELO_SETTING(data_directory),
    KASBELO_SETTING(user_agent),
    KASBELO_SETTING(additional_browser_args),
    KASBELO_SETTING(proxy_url),
    KASBELO_SETTING(zoom_hotkeys_enabled),
    KASBELO_SETTING(browser_extensions_enabled),
    KASBELO_SETTING(javascript_enabled),
    KASBELO_SETTING(autofill),
    KASBELO_SETTING(link_previews),
    KASBELO_SETTING(devtools),
    KASBELO_SETTING(background_throttling),
    KASBELO_SETTING(scrollbar_style),
};

#undef KASBELO_SETTING

constexpr auto names = [] {
  std::array<std::string_view, settings.size()> out{};
  for (std::size_t i = 0; i < settings.size(); ++i) out[i] = settings[i].name;
  return out;
}();

}  // namespace

std::span<const std::string_view> window_setting_names() { return names; }

std::optional<std::string_view> unhonoured_setting(const window_entry& entry,
                                                   std::span<const std::string_view> honoured) {
  for (const auto& s : settings) {
    if (s.is_default(entry)) continue;
    if (std::find(honoured.begin(), honoured.end(), s.name) == honoured.end()) return s.name;
  }
  return std::nullopt;
}

std::string start_url(const window_entry& entry, std::string_view local_origin) {
  const std::string& u = entry.url;
  if (u.find("://") != std::string::npos) return u;
  std::string out(local_origin);
  out += '/';
  out += (!u.empty() && u.front() == '/') ? std::string_view(u).substr(1) : std::string_view(u);
  return out;
}

}  // namespace platform::detail
