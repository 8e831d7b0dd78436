// SPDX-License-Identifier: MIT
// What the merchant sees of a link that leaves for another program: the question before a kind
// of link the store does not usually send people to, and the short word when nothing opens it.
// Both stand above the page of a view (view_frame.h), one of each kind at a time.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace platform::gtk {

// Asks, in a bar above the page of `view`, whether the link `target` may go to another program;
// `open` runs on "open" only. The bar's buttons leave the keyboard where it was (a scanner's
// next keys still reach the page's field). A new question takes the place of one still showing.
void ask_to_open_elsewhere(WebKitWebView* view, const std::string& target,
                           std::function<void()> open);

// Says for five seconds, in a strip above the page of `view`, that no program on this computer
// opens the link (texts::no_program_for_link, as on Windows).
void tell_no_program_for_link(WebKitWebView* view);

}  // namespace platform::gtk
