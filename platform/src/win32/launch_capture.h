// SPDX-License-Identifier: MIT
// While a capture is active on this thread, the system launcher records the URLs a hook
// hands it instead of opening them; the backend then decides what may really go out
// (only with a user gesture, one per gesture).
#pragma once

#include <string>
#include <vector>

namespace platform::win32 {

struct launch_capture {
  std::vector<std::string> targets;
};

launch_capture*& current_launch_capture();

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

}  // namespace platform::win32
