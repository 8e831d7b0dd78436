// SPDX-License-Identifier: MIT
// Which downloads a page may start without the merchant having asked for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace platform::detail {

enum class download_verdict {
  allow,   // it goes on
  ask,     // the merchant is asked first
  refuse,  // it is stopped without a word
};

// A page may start one download on its own each time the merchant loads it (a press, or a load the
// merchant started); a download that follows a press of the merchant's is theirs. Any more are
// asked about (one answer serves the rest of the page), unless the merchant's answer for the site
// is remembered, which then serves instead. A page that loads itself again (location.reload(), a
// timer sending it on) gets no new allowance and keeps the answer it had: what browsers do, so that
// a page cannot fill the disk with copies of a file, or with files and questions nobody asked for.
class download_gate {
 public:
  using clock = std::chrono::steady_clock;
  // How long after a press a download still counts as the merchant's.
  static constexpr std::chrono::milliseconds gesture_window{1500};

  // A page load starts at `now` in the view (not a frame's).
  void on_load_started(clock::time_point now);
  // The page of the last load started committed: when the merchant started that load, the new
  // page has its one download of its own and no answer yet.
  void on_page_committed();
  void on_user_input(clock::time_point now);
  // A download starts at `now`; `remembered` is the merchant's remembered answer for the site.
  download_verdict on_download(clock::time_point now, std::optional<bool> remembered);
  // The merchant answered the question for this page.
  void on_answer(bool is_allowed) { m_page_answer = is_allowed; }

 private:
  std::optional<clock::time_point> m_last_input;
  std::size_t m_on_its_own = 0;  // downloads this page started without the merchant
  std::optional<bool> m_page_answer;
  bool m_is_merchants_load = false;  // the load started last followed a press of the merchant's
};

}  // namespace platform::detail
