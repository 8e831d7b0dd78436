// SPDX-License-Identifier: MIT
// Which window settings a backend can honour, and the first document of a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/config.h"

namespace platform::detail {

// Names of every setting of a window entry that a backend applies (all but
// `label`, `create` and `url`, which the core handles), in declaration order.
std::span<const std::string_view> window_setting_names();

// The first setting of `settings` that is away from its default and not in
// `honoured`, or nullopt when the backend can honour them all.
std::optional<std::string_view> unhonoured_setting(const window_entry& settings,
                                                   std::span<const std::string_view> honoured);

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
