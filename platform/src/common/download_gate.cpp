// SPDX-License-Identifier: MIT
#include "common/download_gate.h"

#include <utility>

namespace platform::detail {

namespace {

bool is_recent(const std::optional<download_gate::clock::time_point>& input,
               download_gate::clock::time_point now) {
  // Without a press so far nothing is recent; a press exactly 1500 ms old still is.
  return input && now - *input <= download_gate::gesture_window;
}

}  // namespace

void download_gate::on_load_started(clock::time_point now) {
  m_is_merchants_load = is_recent(m_last_input, now);
}

void download_gate::on_page_committed() {
  // The exchange spends the flag, so one press-started load cannot renew the allowance at two
  // commits.
  if (!std::exchange(m_is_merchants_load, false)) return;
  m_on_its_own = 0;
  m_page_answer.reset();
}

void download_gate::on_user_input(clock::time_point now) { m_last_input = now; }

download_verdict download_gate::on_download(clock::time_point now, std::optional<bool> remembered) {
  if (is_recent(m_last_input, now)) return download_verdict::allow;
  // Downloads after a press returned above and do not use up this allowance.
  if (m_on_its_own++ == 0) return download_verdict::allow;
  // This tests whether an answer exists, not its value: a remembered `false` wins over the page's
  // `true`.
  if (auto answer = remembered ? remembered : m_page_answer) {
    return *answer ? download_verdict::allow : download_verdict::refuse;
  }
  return download_verdict::ask;
}

}  // namespace platform::detail
