// SPDX-License-Identifier: MIT
// The application's settings as the platform reads them: identity, windows,
// security. Plain data; the program fills it in from compiled-in constants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class theme { light, dark };
enum class scrollbar_style { platform_default, fluent_overlay };

struct rgba_color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const rgba_color&) const = default;
};

// Every setting of one window and of the web view inside it.
struct window_entry {
  std::string label;
  bool create = true;              // made by the platform at start-up, before the setup step
  std::string url = "index.html";  // an application page, relative to the local origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool center = false;
  bool prevent_overflow = false;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true;
  bool focus = true, focusable = true;
  bool decorations = true, shadow = true;
  bool transparent = false;
  bool always_on_top = false, always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<platform::theme> theme;
  std::optional<rgba_color> background_color;
  std::optional<std::string> window_effects;
  std::optional<std::string> parent;
  bool drag_drop_enabled = false;
  bool use_https_scheme = false;
  bool incognito = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> user_agent;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool javascript_enabled = true;
  bool autofill = true;
  bool link_previews = true;
  std::optional<bool> devtools;
  std::optional<bool> background_throttling;
  platform::scrollbar_style scrollbar_style = scrollbar_style::platform_default;

  bool operator==(const window_entry&) const = default;
};

struct security_settings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_prototype = false;
  bool isolate_page_messages = false;
  bool serve_local_files = false;
};

struct build_inputs {
  std::string frontend_dir;
  std::vector<std::string> icons;
};

struct app_config {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the profile folder and the instance objects
  std::vector<window_entry> windows;
  security_settings security;
  build_inputs build;
};

struct semantic_version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const semantic_version&) const = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; nullopt when the text is not one.
std::optional<semantic_version> parse_semantic_version(std::string_view text);

struct package_info {
  std::string name;
  semantic_version version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// An image as 32-bit RGBA pixels, rows top to bottom, straight alpha.
struct rgba_image {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace platform
