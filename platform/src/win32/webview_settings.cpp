// SPDX-License-Identifier: MIT
#include "webview_settings.h"

#include "com.h"
#include "common/window_settings.h"

namespace platform::win32 {

void apply_webview_settings(ICoreWebView2Settings& settings, const window_entry& window) {
  settings.put_IsScriptEnabled(window.javascript_enabled);
  settings.put_IsZoomControlEnabled(window.zoom_hotkeys_enabled);
  settings.put_AreDevToolsEnabled(detail::devtools_enabled(window));

  settings.put_AreDefaultScriptDialogsEnabled(TRUE);
  settings.put_IsStatusBarEnabled(TRUE);
  settings.put_AreDefaultContextMenusEnabled(TRUE);
  settings.put_IsBuiltInErrorPageEnabled(TRUE);
  // Runtimes older than the keys' setting have the keys on and no way to turn them off.
  if (auto keys = retain(&settings).as<ICoreWebView2Settings3>()) {
    keys->put_AreBrowserAcceleratorKeysEnabled(TRUE);
  }
}

}  // namespace platform::win32
