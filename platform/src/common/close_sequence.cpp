// SPDX-License-Identifier: MIT
#include "close_sequence.h"

namespace platform::detail {

close_act close_sequence::on_close_requested(bool page_answers, std::size_t running_downloads) {
  switch (m_state) {
    case state::asking_page:
      // A second request while the page is asked: the page is asked again (WebView2 says
      // nothing when the merchant stays; a backend whose question still shows keeps it), and
      // one that stopped answering cannot hold the window.
      return page_answers ? close_act::ask_page : after_page(running_downloads);
    case state::asking_merchant:
      return close_act::nothing;  // the question shows already
    case state::waiting_for_downloads:
      // The merchant chose to wait and asks again: the question comes back.
      if (running_downloads == 0) return after_page(0);
      m_state = state::asking_merchant;
      return close_act::ask_about_downloads;
    case state::open:
      break;
  }
  if (!page_answers) return after_page(running_downloads);
  m_state = state::asking_page;
  return close_act::ask_page;
}

close_act close_sequence::on_page_agreed(std::size_t running_downloads) {
  if (m_state != state::asking_page) return close_act::nothing;
  return after_page(running_downloads);
}

close_act close_sequence::on_page_refused() {
  if (m_state == state::asking_page) m_state = state::open;
  return close_act::nothing;
}

close_act close_sequence::on_page_hung(std::size_t running_downloads) {
  if (m_state != state::asking_page) return close_act::nothing;
  return after_page(running_downloads);
}

close_act close_sequence::on_downloads_answer(bool close_anyway, std::size_t running_downloads) {
  if (m_state != state::asking_merchant) return close_act::nothing;
  if (close_anyway) {
    m_state = state::open;
    return running_downloads ? close_act::cancel_and_close : close_act::close;
  }
  if (running_downloads == 0) {
    m_state = state::open;
    return close_act::close;  // the last one ended while the question showed
  }
  m_state = state::waiting_for_downloads;
  return close_act::nothing;
}

close_act close_sequence::on_download_ended(std::size_t running_downloads) {
  if (m_state != state::waiting_for_downloads || running_downloads) return close_act::nothing;
  m_state = state::open;
  return close_act::close;
}

close_act close_sequence::on_session_ending() {
  m_state = state::open;
  return close_act::cancel_and_close;
}

close_act close_sequence::after_page(std::size_t running_downloads) {
  if (running_downloads == 0) {
    m_state = state::open;
    return close_act::close;
  }
  m_state = state::asking_merchant;
  return close_act::ask_about_downloads;
}

}  // namespace platform::detail
