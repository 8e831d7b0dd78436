// SPDX-License-Identifier: MIT
// What the backend puts on a web view's settings, on stand-ins for the settings object of a
// current runtime and of one from before the browser-keys setting.
#include "webview_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine_objects.h"

namespace {

using kasbelo::engine::current_settings;
using kasbelo::engine::old_settings;
using platform::win32::apply_webview_settings;
using platform::win32::com_ptr;
using platform::win32::make_com;

using recorded = std::map<std::string, bool>;

// Every setting the backend puts, by name, on one of the engine's stand-ins for the settings of
// a current runtime or of one from before the browser-keys setting.
template <class Settings>
struct recording {
  recorded put;
  com_ptr<Settings> settings = make_com<Settings>(
      [this](std::string_view name, bool value) { put[std::string(name)] = value; });
};

platform::window_entry window(bool javascript, bool zoom_keys, std::optional<bool> devtools) {
  platform::window_entry w;
  w.label = "main";
  w.javascript_enabled = javascript;
  w.zoom_hotkeys_enabled = zoom_keys;
  w.devtools = devtools;
  return w;
}

#ifdef NDEBUG
constexpr bool release_build = true;
#else
constexpr bool release_build = false;
#endif

// WebView2's own behaviour that the merchant keeps, whatever the window asks.
const recorded browser_defaults{
    {"AreDefaultScriptDialogsEnabled", true},   {"IsStatusBarEnabled", true},
    {"AreDefaultContextMenusEnabled", true},    {"IsBuiltInErrorPageEnabled", true},
    {"AreBrowserAcceleratorKeysEnabled", true},
};

recorded with_defaults(recorded asked) {
  asked.insert(browser_defaults.begin(), browser_defaults.end());
  return asked;
}

TEST(webview_settings, the_window_asks_and_the_browser_behaviour_stays_on) {
  struct row {
    platform::window_entry window;
    recorded expected;
  };
  const row rows[] = {
      // The shipped main window: script on, zoom keys off, developer tools shut unless this is
      // a build for debugging (the runtime's own default is on).
      {window(true, false, std::nullopt), with_defaults({{"IsScriptEnabled", true},
                                                         {"IsZoomControlEnabled", false},
                                                         {"AreDevToolsEnabled", !release_build}})},
      {window(false, true, true), with_defaults({{"IsScriptEnabled", false},
                                                 {"IsZoomControlEnabled", true},
                                                 {"AreDevToolsEnabled", true}})},
      {window(true, false, false), with_defaults({{"IsScriptEnabled", true},
                                                  {"IsZoomControlEnabled", false},
                                                  {"AreDevToolsEnabled", false}})},
  };
  for (const row& r : rows) {
    recording<current_settings> current;
    apply_webview_settings(*current.settings.get(), r.window);
    EXPECT_EQ(current.put, r.expected);
  }
}

TEST(webview_settings, a_runtime_without_the_browser_keys_setting_gets_the_rest) {
  recording<old_settings> old;
  apply_webview_settings(*old.settings.get(), window(true, false, std::nullopt));
  recorded expected = with_defaults({{"IsScriptEnabled", true},
                                     {"IsZoomControlEnabled", false},
                                     {"AreDevToolsEnabled", !release_build}});
  expected.erase("AreBrowserAcceleratorKeysEnabled");
  EXPECT_EQ(old.put, expected);
}

}  // namespace
