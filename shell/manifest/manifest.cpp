// SPDX-License-Identifier: MIT
#include "manifest.h"

#include "platform/default_icon.h"
#include "platform/fatal.h"

namespace kasbelo {

std::vector<platform::window_entry> window_list() {
  platform::window_entry main;
  main.label = std::string(manifest_window_label);
  main.create = false;  // made by the setup step, not by the platform
  main.url = "index.html";
  main.title = std::string(product_name);
  main.width = 1280;
  main.height = 800;
  main.min_width = 800;
  main.min_height = 600;
  main.center = true;
  main.resizable = main.maximizable = main.minimizable = main.closable = true;
  main.fullscreen = main.maximized = false;
  main.visible = true;
  main.focus = main.focusable = true;
  main.decorations = main.shadow = true;
  main.transparent = false;
  main.always_on_top = main.always_on_bottom = false;
  main.visible_on_all_workspaces = false;
  main.content_protected = false;
  main.skip_taskbar = false;
  main.drag_drop_enabled = false;
  main.use_https_scheme = false;
  main.incognito = false;  // keep the profile: the offline copy lives there
  main.zoom_hotkeys_enabled = false;
  main.browser_extensions_enabled = false;
  main.javascript_enabled = true;
  main.autofill = true;
  main.link_previews = true;
  turn_off_build_switches(main);
  return {main};
}

platform::app_config app_config() {
  platform::app_config config;
  config.product_name = std::string(product_name);
  config.version = std::string(version_text);
  config.identifier = std::string(application_identifier);
  config.windows = window_list();
  // No content-security policy, in release and development builds alike: the
  // start page's inline style and script and its probe of the store must run.
  config.security = platform::security_settings{};
  config.build.frontend_dir = "../desktop";
  config.build.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                        "icons/icon.ico"};
  return config;
}

platform::context build_context(platform::asset_table assets) {
  platform::context ctx;
  ctx.config = app_config();

  // A window without an icon is still a working window: a failure here only warns.
  if (auto icon = platform::load_default_window_icon(); icon) {
    ctx.default_window_icon = std::move(icon.value());
  }

  ctx.package.name = std::string(product_name);
  // The version is a constant of this build; one that does not parse is a build mistake.
  const auto version = platform::parse_semantic_version(version_text);
  if (!version)
    platform::fatal("the built-in version does not parse: " + std::string(version_text));
  ctx.package.version = *version;
  ctx.package.authors = std::string(authors);
  ctx.package.description = std::string(description);
  ctx.package.package_name = std::string(package_name);

  ctx.grants = permission_grants;
  ctx.assets = assets;
  return ctx;
}

}  // namespace kasbelo
