// SPDX-License-Identifier: MIT
// The title of a pop-up window: the page's, kept short and never passing for the program's own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail {

// The most characters of the page's title a pop-up shows.
inline constexpr std::size_t max_popup_title = 80;

// The title a pop-up shows for its page's `page_title` (UTF-8): line breaks, tabs and control
// characters as spaces, runs of spaces as one, no space at either end, at most
// `max_popup_title` characters. The program's own name (`program_name`, the main window's
// title) is not the page's to take: a title that is nothing else, or nothing at all, gives way to
// `host`, the page's host.
std::string popup_title(std::string_view page_title, std::string_view host,
                        std::string_view program_name);

}  // namespace platform::detail
