// SPDX-License-Identifier: MIT
// `<a download>` links of a window's page start downloads of their own (common/download_links.h).
#pragma once

#include <webkit2/webkit2.h>

namespace platform::gtk {

// Takes over the download links of the pages `view` shows (a window's own view, before its first
// load; pop-ups opened from it share its content manager and keep WebKit's way).
void take_download_links(WebKitWebView* view);

}  // namespace platform::gtk
