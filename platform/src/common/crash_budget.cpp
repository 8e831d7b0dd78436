// SPDX-License-Identifier: MIT
#include "common/crash_budget.h"

namespace platform::detail {

crash_response crash_budget::on_crash(std::chrono::steady_clock::time_point now) {
  std::erase_if(m_recent, [&](auto t) { return now - t > window; });
  m_recent.push_back(now);
  if (m_recent.size() <= reloads) return crash_response::reload;
  if (m_recent.size() == reloads + 1) return crash_response::load_start_page;
  return crash_response::give_up;
}

}  // namespace platform::detail
