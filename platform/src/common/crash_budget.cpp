// SPDX-License-Identifier: MIT
#include "common/crash_budget.h"

namespace platform::detail {

// Drops crashes more than 60 s old before counting this one: crashes at 0, 10, 20 and 30 s give
// reload, reload, load_start_page, give_up.
crash_response crash_budget::on_crash(std::chrono::steady_clock::time_point now) {
  std::erase_if(m_recent, [&](auto t) { return now - t > window; });
  m_recent.push_back(now);
  if (m_recent.size() <= reloads) return crash_response::reload;
  if (m_recent.size() == reloads + 1) return crash_response::load_start_page;
  return crash_response::give_up;
}

browser_exit_response browser_exit_budget::on_exit(std::chrono::steady_clock::time_point now) {
  // Both reload and load_start_page become a restart, so giving up starts at the fourth exit.
  return m_exits.on_crash(now) == crash_response::give_up ? browser_exit_response::give_up
                                                          : browser_exit_response::restart;
}

}  // namespace platform::detail
