// SPDX-License-Identifier: MIT
#include "common/window_settings.h"

#include <algorithm>
#include <array>

namespace platform::detail {

namespace {

// Finds the window settings a backend does not honour and forms a window's first URL. The shared
// macro list expands into a compile-time table of each setting's enumerator, name and default
// test. name_of indexes that table directly, while unhonoured_setting walks it in order, so its
// answer is the earliest declared mismatch.
struct setting {
  window_setting id;
  std::string_view name;
  bool (*is_default)(const window_entry& entry);
};

// The default is read from a fresh window_entry, so changing a member's initializer needs no
// change here.
#define KASBELO_SETTING_ROW(member)        \
  setting{window_setting::member, #member, \
          [](const window_entry& e) { return e.member == window_entry{}.member; }},

constexpr setting settings[] = {KASBELO_WINDOW_SETTINGS(KASBELO_SETTING_ROW)};

#undef KASBELO_SETTING_ROW

// The enumerators get an array of their own, with static storage, so that window_settings can
// return a span over it.
constexpr auto ids = [] {
  std::array<window_setting, std::size(settings)> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = settings[i].id;
  return out;
}();

// The rows follow the enumerators' order, so an enumerator is its row's index.
static_assert([] {
  for (std::size_t i = 0; i < std::size(settings); ++i) {
    if (static_cast<std::size_t>(settings[i].id) != i) return false;
  }
  return true;
}());

}  // namespace

std::string_view name_of(window_setting setting) {
  return settings[static_cast<std::size_t>(setting)].name;
}

std::span<const window_setting> window_settings() { return ids; }

std::optional<window_setting> unhonoured_setting(const window_entry& entry,
                                                 std::span<const window_setting> honoured) {
  for (const auto& s : settings) {
    if (s.is_default(entry)) continue;
    if (std::find(honoured.begin(), honoured.end(), s.id) == honoured.end()) return s.id;
  }
  return std::nullopt;
}

std::string start_url(const window_entry& entry, std::string_view local_origin) {
  const std::string& u = entry.url;
  if (u.find("://") != std::string::npos) return u;
  std::string out(local_origin);
  out += '/';
  // One leading slash is dropped because one was just added: "/a" and "a" give the same URL, and
  // an empty url gives the origin's root.
  out += (!u.empty() && u.front() == '/') ? std::string_view(u).substr(1) : std::string_view(u);
  return out;
}

}  // namespace platform::detail
