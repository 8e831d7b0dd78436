// SPDX-License-Identifier: MIT
// What link events come to on every backend: the parse-failure rule, the hook's decision, and
// one hand-off and one pop-up per gesture.
#include "common/link_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace platform::detail {
namespace {

// A hook that refuses every target and names it for hand-off, and remembers what it was asked.
struct refusing_hooks {
  std::vector<std::string> asked;
  window_features features_seen;

  navigation_hook navigation() {
    return [this](const url::url& target) {
      asked.emplace_back(target.href());
      return link_decision{policy::deny, std::string(target.href())};
    };
  }
  new_window_hook new_window() {
    return [this](const url::url& target, const window_features& features) {
      asked.emplace_back(target.href());
      features_seen = features;
      return link_decision{policy::deny, std::string(target.href())};
    };
  }
};

TEST(gesture_gate, one_hand_off_and_one_pop_up_per_gesture_none_without_one) {
  gesture_gate gate;
  EXPECT_FALSE(gate.claim_hand_off(std::nullopt));
  EXPECT_FALSE(gate.claim_popup(std::nullopt));
  // The first press may hand one URL over and open one pop-up, each once.
  EXPECT_TRUE(gate.claim_hand_off(1));
  EXPECT_FALSE(gate.claim_hand_off(1));
  EXPECT_TRUE(gate.claim_popup(1));
  EXPECT_FALSE(gate.claim_popup(1));
  // An event the user did not start between presses changes nothing.
  EXPECT_FALSE(gate.claim_hand_off(std::nullopt));
  // The next press has its own.
  EXPECT_TRUE(gate.claim_popup(2));
  EXPECT_TRUE(gate.claim_hand_off(2));
  EXPECT_FALSE(gate.claim_hand_off(2));
}

TEST(decide_navigation_event, the_hook_decides_and_its_hand_off_needs_an_unused_gesture) {
  struct row {
    const char* what;
    std::string_view uri;
    gesture by;
    policy answer;
    std::optional<std::string> hand_off;
  };
  refusing_hooks hooks;
  gesture_gate gate;
  const auto hook = hooks.navigation();
  const row rows[] = {
      {"a script's link", "https://wa.me/1", std::nullopt, policy::deny, std::nullopt},
      {"a click", "https://wa.me/2", 7, policy::deny, "https://wa.me/2"},
      {"the same click again", "tel:+213", 7, policy::deny, std::nullopt},
      {"the next click", "HTTPS://T.ME/x", 8, policy::deny, "https://t.me/x"},
      // Not put to the hook at all, whoever asked: it proceeds.
      {"a target the parser refuses", "http://[::1", 9, policy::allow, std::nullopt},
  };
  for (const auto& r : rows) {
    const link_decision decided = decide_navigation_event(r.uri, hook, r.by, gate);
    EXPECT_EQ(decided.answer, r.answer) << r.what;
    EXPECT_EQ(decided.hand_off, r.hand_off) << r.what;
  }
  EXPECT_EQ(hooks.asked, (std::vector<std::string>{"https://wa.me/1", "https://wa.me/2", "tel:+213",
                                                   "https://t.me/x"}));
  // The refused target spent nothing: its press may still hand over.
  EXPECT_TRUE(gate.claim_hand_off(9));
}

TEST(decide_new_window_event, a_target_the_parser_refuses_is_denied_and_handed_to_nobody) {
  refusing_hooks hooks;
  gesture_gate gate;
  const window_features asked{10, 20, 420, 600};
  const auto refused = decide_new_window_event("http://[::1", asked, hooks.new_window(), 1, gate);
  EXPECT_EQ(refused.answer, policy::deny);
  EXPECT_EQ(refused.hand_off, std::nullopt);
  EXPECT_TRUE(hooks.asked.empty());

  // A parsed one goes to the hook with the features the page asked for, under the same gate.
  const auto handed =
      decide_new_window_event("https://wa.me/3", asked, hooks.new_window(), 1, gate);
  EXPECT_EQ(handed.answer, policy::deny);
  EXPECT_EQ(handed.hand_off, "https://wa.me/3");
  EXPECT_EQ(hooks.features_seen.width, 420.0);
  EXPECT_EQ(hooks.features_seen.y, 20.0);
  const auto again = decide_new_window_event("https://wa.me/4", asked, hooks.new_window(), 1, gate);
  EXPECT_EQ(again.hand_off, std::nullopt);
}

TEST(decide_new_window_event, an_allowed_request_hands_nothing_over_and_spends_nothing) {
  gesture_gate gate;
  const new_window_hook allow = [](const url::url&, const window_features&) {
    return link_decision{};
  };
  const auto decided = decide_new_window_event("about:blank", {}, allow, 1, gate);
  EXPECT_EQ(decided.answer, policy::allow);
  EXPECT_EQ(decided.hand_off, std::nullopt);
  EXPECT_TRUE(gate.claim_hand_off(1));
  EXPECT_TRUE(gate.claim_popup(1));
}

}  // namespace
}  // namespace platform::detail
