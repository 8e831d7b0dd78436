// SPDX-License-Identifier: MIT
#include "common/link_events.h"

#include "url/url.h"

namespace platform::detail {

namespace {

link_decision within_gesture(link_decision decided, gesture by, gesture_gate& gate) {
  // Asked only when the hook named a hand-off, since a successful claim spends the gesture; a
  // refusal leaves the rest of the decision intact.
  if (decided.hand_off && !gate.claim_hand_off(by)) decided.hand_off.reset();
  return decided;
}

}  // namespace

bool gesture_gate::claim(gesture& last, gesture by) {
  // Only the last granted gesture is kept: after 7 is granted, another 7 fails, while 8 passes and
  // replaces it.
  if (!by || last == by) return false;
  last = by;
  return true;
}

link_decision decide_navigation_event(std::string_view uri, const navigation_hook& hook, gesture by,
                                      gesture_gate& gate) {
  auto target = url::parse(uri);
  if (!target || !hook) return {};
  return within_gesture(hook(*target), by, gate);
}

link_decision decide_new_window_event(std::string_view uri, const window_features& features,
                                      const new_window_hook& hook, gesture by, gesture_gate& gate) {
  auto target = url::parse(uri);
  // Tested before the hook, so an unparsable target is denied even when no hook is set.
  if (!target) return {policy::deny, std::nullopt};
  if (!hook) return {};
  return within_gesture(hook(*target, features), by, gate);
}

}  // namespace platform::detail
