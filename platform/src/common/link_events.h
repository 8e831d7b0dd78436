// SPDX-License-Identifier: MIT
// What a web view's link events come to, whatever the engine: the rule for a target the URL
// parser refuses, the hooks' decision, and the one rule for gestures. A backend reads its event,
// says which gesture of the user's (if any) it belongs to, applies the answer and then hands over
// what the decision names. Pure: no platform header.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/app.h"

namespace platform::detail {

// One press of the user's, as a backend tells presses apart (GTK: a press serial; WebView2: a
// time window around the events it marks user-initiated). Nothing for an event the user did not
// start: a script, a timer.
using gesture = std::optional<std::uint64_t>;

// One hand-off and one pop-up per gesture, none without one.
class gesture_gate {
 public:
  // Whether `by` may still hand a URL to the system; it may not again once this says yes.
  bool claim_hand_off(gesture by) { return claim(m_hand_off_by, by); }
  // Whether `by` may still open a pop-up; it may not again once this says yes.
  bool claim_popup(gesture by) { return claim(m_popup_by, by); }

 private:
  static bool claim(gesture& last, gesture by);
  gesture m_hand_off_by;
  gesture m_popup_by;
};

// A top-level navigation to `uri`: a target the parser refuses is not put to the hook and
// proceeds; otherwise the hook decides, and its hand-off stays only if `by` may still hand one
// over.
link_decision decide_navigation_event(std::string_view uri, const navigation_hook& hook, gesture by,
                                      gesture_gate& gate);

// A page's request for a new window: a target the parser refuses is denied and handed to nobody;
// otherwise as for a navigation. Whether an allowed pop-up may open is the backend's to claim:
// its engine may open pop-ups that the rule does not see.
link_decision decide_new_window_event(std::string_view uri, const window_features& features,
                                      const new_window_hook& hook, gesture by, gesture_gate& gate);

}  // namespace platform::detail
