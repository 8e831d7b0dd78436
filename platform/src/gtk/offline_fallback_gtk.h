// SPDX-License-Identifier: MIT
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace platform::gtk {

// When a page of the web cannot be loaded for a network reason, `view` shows `start_page` (the
// local start page, whose offline state offers a retry and the saved copy) instead of WebKit's
// error page. Connect after every handler that settles its own failures first.
void fall_back_to_start_page(WebKitWebView* view, std::string start_page);

// Whether a failed load of `uri` with `failure` is one the start page answers: a web page
// that could not be reached, not a cancelled load, a refusal by policy or a download.
bool is_network_failure(const char* uri, const GError* failure);

}  // namespace platform::gtk
