// SPDX-License-Identifier: MIT
// What a window does when its web view's content process dies, and what the application does
// when the engine's browser process ends.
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

enum class browser_exit_response {
  restart,  // a new browser process, and a new web view for every window
  give_up,  // a fatal failure: the engine cannot stay up
};

// The engine's browser process ends with every web view in it (WebView2's; WebKitGTK has none
// the program sees). Exits within a minute of each other count together, as crashes do: the
// browser is started again as long as a crashed page would still be loaded (three times), and
// at the fourth exit the program gives up, so that a runtime whose browser cannot stay up is not
// restarted for ever on a shop's PC.
class browser_exit_budget {
 public:
  // Counts an exit at `now` and says what to do about it.
  browser_exit_response on_exit(std::chrono::steady_clock::time_point now);
  // Exits counted within the last minute, the latest included.
  std::size_t recent() const { return m_exits.recent(); }

 private:
  crash_budget m_exits;
};

}  // namespace platform::detail
