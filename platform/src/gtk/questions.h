// SPDX-License-Identifier: MIT
// Questions put to the merchant in a small Arabic dialog over the window: whether to close with
// downloads running, and the page's own dialogs (alert, confirm, prompt, and its guard against
// leaving), which WebKit would otherwise show in English inside the page, as often as the page
// likes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gtk {

struct choice {
  std::string_view label;
  int response;
  // The one button that acts (filled); the others keep things as they are.
  bool is_action = false;
};

// A modal dialog over `parent` titled `title` and saying `text`, with `choices` (right to left,
// in order), `default_response` for Return and `safe_response` for Escape and the dialog's own
// close box. `answered` gets the response once, also when the dialog goes with its parent (as
// `safe_response`). `extra` (may be null) goes under the text. Returns the dialog.
GtkWidget* ask_merchant(GtkWindow* parent, std::string_view title, std::string_view text,
                        const std::vector<choice>& choices, int default_response, int safe_response,
                        std::function<void(int)> answered, GtkWidget* extra = nullptr);

// Shows the script dialogs of `view`'s pages as ours. From a page's third dialog on, the merchant
// may stop its alerts, confirms and prompts for as long as it stays (they are then answered as
// cancelled, at once); its guard against leaving is always asked.
void take_script_dialogs(WebKitWebView* view);

// Called when the merchant chose to stay on a page of `view` that asked before leaving (null
// removes it). Leaving needs no call: WebKit goes on with what was asked.
void on_stay_chosen(WebKitWebView* view, std::function<void()> stayed);

}  // namespace platform::gtk
