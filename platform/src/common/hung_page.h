// SPDX-License-Identifier: MIT
// What a window does about a page that stopped answering (a script in an endless loop): the
// merchant is told once, over the page, and chooses to wait or to reload it; nothing happens by
// itself, since a reload would throw away what the page holds (a sale).
#pragma once

namespace platform::detail {

enum class hang_act {
  nothing,
  show_notice,  // cover the page with the notice: wait, or reload the page
  hide_notice,
  reload,  // hide the notice if it shows, end the page's process and load the page's address again
};

// One per window. The engine reports when the page stops and starts answering (WebKitGTK's
// responsiveness, WebView2's repeated "unresponsive" and an answer to a script it runs).
class hung_page {
 public:
  // The page stopped answering; an engine may say so again while it stays hung.
  hang_act on_unresponsive();
  // The page answers again.
  hang_act on_responsive();
  // The merchant chose to wait: the notice goes, and this hang brings no other.
  hang_act on_wait();
  // The merchant asked for a reload (the notice's button, F5 or Ctrl+R). On a page that answers
  // this is no business of ours: the engine's own reload serves.
  hang_act on_reload_asked();
  bool is_hung() const { return m_state != state::answering; }

 private:
  enum class state { answering, noticed, waited };
  state m_state = state::answering;
};

}  // namespace platform::detail
