// SPDX-License-Identifier: MIT
// What a window shows when a top-level load of a web page fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace platform::detail {

// Why a top-level load failed, as far as the merchant needs to know.
enum class load_failure {
  unreachable,            // no answer: no network, no name, refused, cut off
  untrusted_certificate,  // the site answered with a certificate the system does not trust
};

enum class failure_response {
  load_start_page,  // the start page: its probe finds out whether the store is there
  hold,             // stop on a notice that waits for the merchant's retry
};

// The start page answers a failed load: it probes the store and goes back to it, or offers a
// retry and the saved copy. But a failure that the store itself keeps causing (a page that sends
// the window, with no click, to a host that cannot be loaded) would go round for ever: failure,
// start page, probe, store, failure again. So the start page answers one failure per act of the
// merchant's; a second one, a failure that follows the start page's own navigation within a
// short time, and a certificate failure (the start page would say "no internet") hold the window
// on a notice until the merchant retries.
class offline_fallback {
 public:
  using clock = std::chrono::steady_clock;
  // How long after leaving the start page a failure still counts as the start page's own.
  static constexpr std::chrono::seconds settle{10};

  // A top-level document committed; `is_local` when it is one of the application's own pages.
  void on_committed(bool is_local, clock::time_point now);
  // The merchant pressed a key or a button in the window.
  void on_user_input();
  // A top-level load failed at `now`: what the window shows instead.
  failure_response on_load_failed(load_failure kind, clock::time_point now);

 private:
  bool m_on_local_page = false;
  std::optional<clock::time_point> m_left_local_page_at;
  std::size_t m_answered = 0;  // failures the start page answered since the merchant last acted
};

}  // namespace platform::detail
