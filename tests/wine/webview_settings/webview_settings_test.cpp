// SPDX-License-Identifier: MIT
// What the backend puts on a web view's settings, on stand-ins for the settings object of a
// current runtime and of one from before the browser-keys setting.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "com.h"
#include "webview_settings_win32.h"

namespace {

using platform::win32::apply_webview_settings;
using platform::win32::com_object;
using platform::win32::com_ptr;
using platform::win32::make_com;

using recorded = std::map<std::string, bool>;

// Every setting the backend puts is recorded by name; reads answer WebView2's documented
// defaults.
template <class Interface>
class settings_standin : public com_object<Interface> {
 public:
  recorded put;

#define KASBELO_STANDIN_SETTING(name, initial)                 \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = put.contains(#name) ? put.at(#name) : (initial);  \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    put[#name] = value != FALSE;                               \
    return S_OK;                                               \
  }
  KASBELO_STANDIN_SETTING(IsScriptEnabled, TRUE)
  KASBELO_STANDIN_SETTING(IsWebMessageEnabled, TRUE)
  KASBELO_STANDIN_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
  KASBELO_STANDIN_SETTING(IsStatusBarEnabled, TRUE)
  KASBELO_STANDIN_SETTING(AreDevToolsEnabled, TRUE)
  KASBELO_STANDIN_SETTING(AreDefaultContextMenusEnabled, TRUE)
  KASBELO_STANDIN_SETTING(AreHostObjectsAllowed, TRUE)
  KASBELO_STANDIN_SETTING(IsZoomControlEnabled, TRUE)
  KASBELO_STANDIN_SETTING(IsBuiltInErrorPageEnabled, TRUE)
};

class current_settings final : public settings_standin<ICoreWebView2Settings3> {
 public:
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override {
    put["UserAgent"] = true;
    return S_OK;
  }
  KASBELO_STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, TRUE)
};
#undef KASBELO_STANDIN_SETTING

class old_settings final : public settings_standin<ICoreWebView2Settings> {};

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
    auto settings = make_com<current_settings>();
    apply_webview_settings(*settings.get(), r.window);
    EXPECT_EQ(settings->put, r.expected);
  }
}

TEST(webview_settings, a_runtime_without_the_browser_keys_setting_gets_the_rest) {
  auto settings = make_com<old_settings>();
  apply_webview_settings(*settings.get(), window(true, false, std::nullopt));
  recorded expected = with_defaults({{"IsScriptEnabled", true},
                                     {"IsZoomControlEnabled", false},
                                     {"AreDevToolsEnabled", !release_build}});
  expected.erase("AreBrowserAcceleratorKeysEnabled");
  EXPECT_EQ(settings->put, expected);
}

}  // namespace
