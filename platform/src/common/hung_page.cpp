// SPDX-License-Identifier: MIT
#include "hung_page.h"

#include <utility>

namespace platform::detail {

hang_act hung_page::on_unresponsive() {
  if (m_state != state::answering) return hang_act::nothing;  // one notice for one hang
  m_state = state::noticed;
  return hang_act::show_notice;
}

hang_act hung_page::on_responsive() {
  return std::exchange(m_state, state::answering) == state::noticed ? hang_act::hide_notice
                                                                    : hang_act::nothing;
}

hang_act hung_page::on_wait() {
  if (m_state != state::noticed) return hang_act::nothing;
  m_state = state::waited;
  return hang_act::hide_notice;
}

hang_act hung_page::on_reload_asked() {
  if (m_state == state::answering) return hang_act::nothing;
  m_state = state::answering;  // a new process: the next hang is a new one
  return hang_act::reload;
}

}  // namespace platform::detail
