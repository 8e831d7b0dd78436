// SPDX-License-Identifier: MIT
// Kasbelo's compiled-in description of itself: identity, its one window,
// security settings, build inputs and the permission grants.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "kasbelo/version.h"
#include "platform/context.h"

namespace kasbelo {

inline constexpr std::string_view product_name = "Kasbelo";
inline constexpr std::string_view application_identifier = "dz.kasbelo.store";
inline constexpr std::string_view description = "Kasbelo - POS & E-commerce for Algerian merchants";
inline constexpr std::string_view authors = "Kasbelo";
inline constexpr std::string_view package_name = "kasbelo";
// The label of the application's one window.
inline constexpr std::string_view main_window_label = "main";
// The start page's background (its --bg), which the window shows from its first frame.
inline constexpr platform::rgba_color start_page_background{0xfa, 0xfa, 0xf3, 0xff};
// The label the manifest's window entry carries: `main` except in a test build
// that proves start-up needs it (defined in window_label.cpp, one per executable).
extern const std::string_view manifest_window_label;
// Turns off the window's switches that this build names: none in the program, some in the test
// builds that play window calls on a hidden or unfocusable window (window_label.cpp).
void turn_off_build_switches(platform::window_entry& window);

// The manifest's window list: exactly one entry, labelled `main`.
std::vector<platform::window_entry> window_list();

// The whole application configuration as the platform reads it.
platform::app_config app_config();

// Native commands a page may call: 92 grants, all for the window `main` and
// for pages of the local origin only.
extern const std::span<const platform::permission_grant> permission_grants;

// Builds the application context around the embedded asset table. Runs on the
// context-building thread; throws only when memory runs out.
platform::context build_context(platform::asset_table assets);

}  // namespace kasbelo
