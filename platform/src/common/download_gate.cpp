// SPDX-License-Identifier: MIT
#include "common/download_gate.h"

namespace platform::detail {

void download_gate::on_page_committed() {
  m_on_its_own = 0;
  m_page_answer.reset();
}

void download_gate::on_user_input(clock::time_point now) { m_last_input = now; }

download_verdict download_gate::on_download(clock::time_point now, std::optional<bool> remembered) {
  if (m_last_input && now - *m_last_input <= gesture_window) return download_verdict::allow;
  if (m_on_its_own++ == 0) return download_verdict::allow;
  if (auto answer = remembered ? remembered : m_page_answer) {
    return *answer ? download_verdict::allow : download_verdict::refuse;
  }
  return download_verdict::ask;
}

}  // namespace platform::detail
