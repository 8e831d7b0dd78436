// SPDX-License-Identifier: MIT
// What a window does when its web view's content process dies.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace platform::detail {

enum class crash_response {
  reload,           // load again what the window showed
  load_start_page,  // load the window's start URL instead
  give_up,          // leave the view as it is
};

// Crashes within a minute of each other count together: the first two reload
// the page, the third loads the start page (it offers retry and the saved
// copy), and after that the view is left alone, so that a web process that
// cannot start at all (a broken graphics driver, say) is not restarted forever.
class crash_budget {
 public:
  static constexpr std::chrono::seconds window{60};
  static constexpr std::size_t reloads = 2;

  // Counts a crash at `now` and says what to do about it.
  crash_response on_crash(std::chrono::steady_clock::time_point now);
  // Crashes counted within the last minute, the latest included.
  std::size_t recent() const { return m_recent.size(); }

 private:
  std::vector<std::chrono::steady_clock::time_point> m_recent;
};

}  // namespace platform::detail
