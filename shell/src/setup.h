// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>

#include "platform/app.h"

namespace kasbelo {

inline constexpr std::string_view main_window_missing = "main window config missing";

// The first entry labelled exactly `main` (byte for byte), or the error
// "main window config missing".
platform::result<const platform::window_entry*> find_main_window_entry(
    std::span<const platform::window_entry> windows);

// Puts the program's link hooks and permission hook on a web view's build request.
void attach_hooks(platform::webview_request& request);

// Creates the main window with its web view and both link hooks; called by the
// platform once its event loop is ready.
platform::result<void> setup(platform::app& application);

}  // namespace kasbelo
