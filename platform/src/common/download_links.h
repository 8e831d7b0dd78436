// SPDX-License-Identifier: MIT
// Links that ask for a download (`<a download>`) which the program starts itself. WebKit makes
// each such link a navigation, and a navigation of the page cancels the one before it: a page
// that follows three in a row would get one file. Started as downloads of their own, each
// arrives, and each still goes through the page's download allowance. Pure: no platform header.
#pragma once

#include <string_view>

namespace platform::detail {

// Whether `link` may be downloaded for the page at `page` without a navigation: an http(s) URL
// of the page's own origin (a download attribute across origins is a plain navigation in
// browsers, and nothing else, a local file least of all, is fetched this way).
bool is_own_download_link(std::string_view link, std::string_view page);

}  // namespace platform::detail
