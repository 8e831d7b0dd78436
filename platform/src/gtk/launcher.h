// SPDX-License-Identifier: MIT
// The GTK backend's launch that never waits: for links a page's event names, which must return
// at once whatever the system does with them.
#pragma once

#include <functional>
#include <string>

namespace platform::gtk {

// Hands `target` to its default handler as system_launcher() does, from the main loop once the
// caller's event has returned (as WebView2's posted launches run); `failed` then gets a line for
// the log when nothing could open it.
void open_later(const std::string& target, std::function<void(const std::string&)> failed);

}  // namespace platform::gtk
