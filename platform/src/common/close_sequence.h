// SPDX-License-Identifier: MIT
// What closing a window goes through, so that a close loses neither a sale nor a file: the page
// is asked first (its beforeunload guard, which may ask the merchant), then the merchant when
// downloads are running. Either may keep the window.
#pragma once

#include <cstddef>

namespace platform::detail {

enum class close_act {
  nothing,
  ask_page,             // run the page's beforeunload; report its answer (a refusal may go
                        // unreported: the next request asks again)
  ask_about_downloads,  // "a download is running: close and cancel it?"
  close,                // close the window now
  cancel_and_close,     // cancel the window's downloads, then close it
};

class close_sequence {
 public:
  // The merchant or the system asked to close the window. A page that does not answer cannot be
  // asked: it is left, as its process would be.
  close_act on_close_requested(bool page_answers, std::size_t running_downloads);
  // The page let the window go (no guard, or the merchant chose to leave).
  close_act on_page_agreed(std::size_t running_downloads);
  // The page kept the window (the merchant chose to stay).
  close_act on_page_refused();
  // The page stopped answering while it was asked: it will not answer, so the close goes on.
  close_act on_page_hung(std::size_t running_downloads);
  // The merchant's answer to the downloads question.
  close_act on_downloads_answer(bool close_anyway, std::size_t running_downloads);
  // A download of the window ended, however it ended.
  close_act on_download_ended(std::size_t running_downloads);
  // The session ends (log off, shut down): nothing may hold it.
  close_act on_session_ending();
  // Whether a close is under way (asked of the page, or of the merchant, or waiting for downloads).
  bool is_closing() const { return m_state != state::open; }

 private:
  enum class state { open, asking_page, asking_merchant, waiting_for_downloads };
  close_act after_page(std::size_t running_downloads);
  state m_state = state::open;
};

}  // namespace platform::detail
