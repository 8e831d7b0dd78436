// SPDX-License-Identifier: MIT
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

class find_bar;

// The keys a browser answers, for a key press the page did not take for itself: F5 and Ctrl+R
// reload (with Shift, past the cache), Ctrl+plus, Ctrl+minus and Ctrl+0 zoom (only when
// `zoom_keys`), Ctrl+F finds, F11 switches full screen and Ctrl+P prints. True when the key was
// one of them.
bool handle_browser_key(GtkWindow* window, WebKitWebView* view, find_bar& finder, bool zoom_keys,
                        const GdkEventKey& key);

// Alt+Left and Alt+Right, back and forward. These must be offered before the page: WebKit's
// own arrow-key handling takes every arrow key, modified or not, so they never come back
// unhandled. True when the key was one of them.
bool handle_history_key(WebKitWebView* view, const GdkEventKey& key);

// Whether the key is one of the reloads (F5, Ctrl+R, with Shift or not), which must also reach us
// when the page hangs and never gives its keys back.
bool is_reload_key(const GdkEventKey& key);

// The zoom level one step up or down from `level` (steps as browsers offer them).
double next_zoom_level(double level, bool is_up);

}  // namespace platform::gtk
