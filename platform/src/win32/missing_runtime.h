// SPDX-License-Identifier: MIT
// The window that tells why the program cannot go on (the runtime missing, the profile folder
// unusable, the engine not starting or not staying up), in Arabic and right to left, with the
// words of common/user_texts.h.
#pragma once

#include <string>
#include <string_view>

#include "common/user_texts.h"
#include "platform/launcher.h"
#include "win32.h"

namespace platform::win32 {

// Where Microsoft offers the runtime.
inline constexpr wchar_t webview2_download_page[] =
    L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The window's text for `what`: what happened (naming `folder` for the profile failures), what
// to do, and for a missing runtime a link to its download page.
std::wstring fatal_dialog_text(fatal_failure what, std::string_view folder);

// The dialog's callback: a clicked link goes to `reference`, a launcher*.
HRESULT CALLBACK missing_runtime_dialog_events(HWND dialog, UINT notification, WPARAM,
                                               LPARAM lparam, LONG_PTR reference);

// The modal task dialog (error icon, OK, right to left) that tells `what`; returns once the user
// has dismissed it. Never called inside a WebView2 handler: it runs its own message loop.
void show_fatal_dialog(fatal_failure what, std::string_view folder, launcher& links);

// show_fatal_dialog for a missing runtime.
void show_missing_runtime_dialog(launcher& links);

}  // namespace platform::win32
