// SPDX-License-Identifier: MIT
#include "common/offline_fallback.h"

namespace platform::detail {

void offline_fallback::on_committed(bool is_local, clock::time_point now) {
  if (!is_local && m_on_local_page) m_left_local_page_at = now;
  m_on_local_page = is_local;
}

void offline_fallback::on_user_input() {
  m_answered = 0;
  // A press on a store page starts a navigation of the merchant's, not the start page's. A press
  // on the start page itself (its retry) still leaves through the start page's navigation.
  if (!m_on_local_page) m_left_local_page_at.reset();
}

failure_response offline_fallback::on_load_failed(load_failure kind, clock::time_point now) {
  const bool follows_start_page =
      m_on_local_page || (m_left_local_page_at && now - *m_left_local_page_at <= settle);
  if (kind == load_failure::untrusted_certificate || follows_start_page || m_answered > 0) {
    return failure_response::hold;
  }
  ++m_answered;
  return failure_response::load_start_page;
}

}  // namespace platform::detail
