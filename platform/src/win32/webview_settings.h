// SPDX-License-Identifier: MIT
#pragma once

#include "platform/config.h"
#include "webview2_sdk.h"

namespace platform::win32 {

// Puts a window's web-view settings on WebView2: script, zoom keys and developer tools as the
// window asks. WebView2's own browser behaviour stays on, and is put on explicitly so that no
// runtime or policy default takes it from the merchant: its script dialogs, status bar, context
// menus, the error page that F5 reloads, and the browser keys (reload, find, print, back and
// forward). Permission prompts and the download list are WebView2's own as long as nobody
// handles PermissionRequested or DownloadStarting, which this backend does not.
void apply_webview_settings(ICoreWebView2Settings& settings, const window_entry& window);

}  // namespace platform::win32
