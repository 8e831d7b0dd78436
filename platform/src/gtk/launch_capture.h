// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"

namespace platform::gtk {

// WebKitGTK asks about a navigation before it can say whether the navigation is
// the page's own or one of its frames'. While a capture is active on this
// thread, the system launcher records what a hook hands it instead of opening
// it; the backend opens the records once it knows the navigation was top-level.
struct launch_capture {
  std::vector<std::string> targets;
};

launch_capture*& current_launch_capture();

// Opens `uri` with its default handler now, whatever capture is active.
result<void> launch_uri_now(const std::string& uri);

// Makes `capture` current for its lifetime.
class scoped_launch_capture {
 public:
  explicit scoped_launch_capture(launch_capture& capture) : m_previous(current_launch_capture()) {
    current_launch_capture() = &capture;
  }
  ~scoped_launch_capture() { current_launch_capture() = m_previous; }
  scoped_launch_capture(const scoped_launch_capture&) = delete;
  scoped_launch_capture& operator=(const scoped_launch_capture&) = delete;

 private:
  launch_capture* m_previous;
};

}  // namespace platform::gtk
