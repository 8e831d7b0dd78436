// SPDX-License-Identifier: MIT
// Presses told apart by time (WebView2 says only whether an event came from the user), and what
// the gate then lets each press do.
#include "common/timed_gestures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/link_events.h"
#include "url/url.h"

namespace platform::detail {
namespace {

using namespace std::chrono_literals;

const steady_time t0 = steady_time{} + 1h;

TEST(timed_gestures, user_events_within_a_second_of_the_first_are_one_press) {
  const struct {
    const char* what;
    bool user_initiated;
    std::chrono::milliseconds at;
    gesture expected;
  } events[] = {
      {"a script before any press", false, 0ms, std::nullopt},
      {"the first press", true, 0ms, 1},
      {"its second event", true, 20ms, 1},
      {"a script meanwhile", false, 500ms, std::nullopt},
      // Measured from the press's first event: later events of it do not stretch it.
      {"late in the same second", true, 990ms, 1},
      {"a second after the first event", true, 1000ms, 2},
      {"right after", true, 1100ms, 2},
      {"long after", true, 60s, 3},
  };
  timed_gestures gestures;
  for (const auto& e : events) {
    EXPECT_EQ(gestures.gesture_of(e.user_initiated, t0 + e.at), e.expected) << e.what;
  }
}

TEST(timed_gestures, one_hand_off_per_gesture) {
  timed_gestures presses;
  gesture_gate gate;
  const navigation_hook refuse_and_hand_off = [](const url::url& target) {
    return link_decision{policy::deny, std::string(target.href())};
  };
  const auto at = [&](std::string_view uri, std::chrono::milliseconds when) {
    return decide_navigation_event(uri, refuse_and_hand_off, presses.gesture_of(true, t0 + when),
                                   gate);
  };
  const auto first = at("tel:+213555", 0ms);
  const auto same_click = at("https://t.me/x", 20ms);
  const auto next_click = at("https://t.me/x", 1500ms);
  for (const auto& d : {first, same_click, next_click}) {
    EXPECT_EQ(d.answer, policy::deny);
  }
  EXPECT_EQ(first.hand_off, "tel:+213555");
  EXPECT_EQ(same_click.hand_off, std::nullopt);
  EXPECT_EQ(next_click.hand_off, "https://t.me/x");
}

}  // namespace
}  // namespace platform::detail
