// SPDX-License-Identifier: MIT
// What a browser gives a merchant around a web view, for the main window and every pop-up:
// bars above and below the page (downloads, permission questions, find), browser keys and
// permission questions.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "platform/app.h"

namespace platform::gtk {

class permission_keeper;
class print_keeper;

// Shared by a window's view and its pop-ups.
struct view_services {
  permission_keeper* permissions = nullptr;  // the profile's remembered answers
  permission_hook may_ask;                   // which pages may be asked about at all
  bool zoom_keys = false;                    // Ctrl+plus, Ctrl+minus and Ctrl+0 zoom
  print_keeper* printing = nullptr;          // the printers chosen for the store
  print_hook may_print_directly;             // which pages are the store's
};

// Puts `view` inside a frame that can show bars above and below the page, and gives it the browser
// keys of `window`, a find bar and permission questions. Returns the frame, for the caller to place
// in the window.
GtkWidget* equip_view(GtkWindow* window, WebKitWebView* view, const view_services& services);

// Whether a download that the page of `view` started may go on: `decided` gets true to let it,
// false to stop it, once, perhaps before this returns. A page may start one download on its own
// each time the merchant loads it; more are asked about (download_gate.h).
void decide_download(WebKitWebView* view, std::function<void(bool)> decided);
// A press of the merchant's that did not reach the page (a bar's button) but starts a download.
void note_user_input(WebKitWebView* view);

enum class bar_edge { top, bottom };

// Shows `bar` in a row of its own at `edge` of the page of `view`, stacked with the bars already
// there; false when the view has no frame.
bool show_bar(WebKitWebView* view, GtkWidget* bar, bar_edge edge);

}  // namespace platform::gtk
