// SPDX-License-Identifier: MIT
// What the user sees when no WebView2 Runtime is installed.
#pragma once

#include "platform/launcher.h"
#include "win32.h"

namespace platform::win32 {

// Where Microsoft offers the runtime.
inline constexpr wchar_t webview2_download_page[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

inline constexpr wchar_t missing_runtime_title[] = L"Error";
inline constexpr wchar_t missing_runtime_text[] =
    L"Could not find the WebView2 Runtime.\n"
    L"\n"
    L"Please install it from <a "
    L"href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">Microsoft's WebView2 "
    L"download page</a> and start Kasbelo again.";

// The dialog's callback: a clicked link goes to `reference`, a launcher*.
HRESULT CALLBACK missing_runtime_dialog_events(HWND dialog, UINT notification, WPARAM,
                                               LPARAM lparam, LONG_PTR reference);

// The modal task dialog (error icon, OK) that names the missing runtime and links to its
// download page; returns once the user has dismissed it.
void show_missing_runtime_dialog(launcher& links);

}  // namespace platform::win32
