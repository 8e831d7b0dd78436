// SPDX-License-Identifier: MIT
#include "print_policy.h"

namespace platform::detail {

print_verdict direct_print_pace::on_direct_print(clock::time_point now) {
  if (m_last_print && now - *m_last_print < interval) {
    if (m_refusal_told) return print_verdict::refuse;
    m_refusal_told = true;
    return print_verdict::refuse_with_notice;
  }
  m_last_print = now;
  m_refusal_told = false;
  return print_verdict::direct;
}

bool print_gate::is_after_press(clock::time_point now) const {
  return m_last_input && now >= *m_last_input && now - *m_last_input <= gesture_window;
}

print_verdict print_gate::on_print(const print_request& request, clock::time_point now) {
  if (request.source == print_source::merchant) return print_verdict::dialog;
  if (request.of_store && request.chosen) return m_pace->on_direct_print(now);
  // A press of the merchant's is theirs to repeat; a page on its own gets one dialog per load
  // (each Escape would otherwise bring the next).
  if (is_after_press(now)) {
    m_last_input.reset();  // one press, one dialog
    return print_verdict::dialog;
  }
  if (m_page_dialogs > 0) return print_verdict::refuse;
  ++m_page_dialogs;
  return print_verdict::dialog;
}

bool print_gate::should_offer(bool succeeded, bool of_store, bool chosen) const {
  return succeeded && of_store && !chosen && !m_offer_declined;
}

}  // namespace platform::detail
