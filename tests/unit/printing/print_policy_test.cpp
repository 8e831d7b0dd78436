// SPDX-License-Identifier: MIT
#include "print_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::detail {
namespace {

using namespace std::chrono_literals;
using clock = print_gate::clock;
using verdict = print_verdict;

const clock::time_point t0{};

print_request page(bool of_store, bool chosen) { return {print_source::page, of_store, chosen}; }
print_request merchant(bool of_store, bool chosen) {
  return {print_source::merchant, of_store, chosen};
}

struct request_case {
  std::string name;
  print_request request;
  verdict expected;
};

TEST(print_gate, decides_a_first_request_by_who_asked_and_where) {
  const std::vector<request_case> cases{
      {"the store, chosen: printed directly", page(true, true), verdict::direct},
      {"the store, nothing chosen: the dialog", page(true, false), verdict::dialog},
      {"another origin never prints directly", page(false, true), verdict::dialog},
      {"Ctrl+P on the store, chosen: the dialog", merchant(true, true), verdict::dialog},
      {"Ctrl+P elsewhere: the dialog", merchant(false, false), verdict::dialog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    direct_print_pace pace;
    print_gate gate(pace);
    EXPECT_EQ(gate.on_print(c.request, t0), c.expected);
  }
}

TEST(print_gate, a_page_on_its_own_gets_one_dialog_per_load) {
  direct_print_pace pace;
  print_gate gate(pace);
  EXPECT_EQ(gate.on_print(page(false, false), t0), verdict::dialog);
  // The storm: 24 more, each after the last dialog went, none of them after a press.
  for (int i = 1; i < 25; ++i) {
    EXPECT_EQ(gate.on_print(page(false, false), t0 + i * 1s), verdict::refuse) << i;
  }
  // The merchant's own Ctrl+P still shows it.
  EXPECT_EQ(gate.on_print(merchant(false, false), t0 + 30s), verdict::dialog);
  // A press of the merchant's gives one more: one press, one dialog.
  gate.on_user_input(t0 + 40s);
  EXPECT_EQ(gate.on_print(page(false, false), t0 + 41s), verdict::dialog);
  EXPECT_EQ(gate.on_print(page(false, false), t0 + 41s + 100ms), verdict::refuse);
  // A press too long ago counts for nothing.
  gate.on_user_input(t0 + 50s);
  EXPECT_EQ(gate.on_print(page(false, false), t0 + 52s), verdict::refuse);
  // A new load starts afresh.
  gate.on_load_started();
  EXPECT_EQ(gate.on_print(page(false, false), t0 + 60s), verdict::dialog);
  EXPECT_EQ(gate.on_print(page(false, false), t0 + 61s), verdict::refuse);
}

TEST(print_gate, direct_prints_are_paced_across_views_with_one_notice_per_burst) {
  direct_print_pace pace;
  print_gate main_view(pace), popup(pace);
  EXPECT_EQ(main_view.on_print(page(true, true), t0), verdict::direct);
  // Ten in the same second: the first refused one is told, the rest are not.
  EXPECT_EQ(popup.on_print(page(true, true), t0 + 50ms), verdict::refuse_with_notice);
  for (int i = 2; i < 10; ++i) {
    EXPECT_EQ(main_view.on_print(page(true, true), t0 + i * 100ms), verdict::refuse) << i;
  }
  // A second after the last print another may go, and a later burst is told again.
  EXPECT_EQ(main_view.on_print(page(true, true), t0 + 1s), verdict::direct);
  EXPECT_EQ(main_view.on_print(page(true, true), t0 + 1500ms), verdict::refuse_with_notice);
  // Refused ones do not push the next print back.
  EXPECT_EQ(popup.on_print(page(true, true), t0 + 2s), verdict::direct);
  // The dialogs of the merchant are not paced.
  EXPECT_EQ(main_view.on_print(merchant(true, true), t0 + 2s), verdict::dialog);
}

TEST(print_gate, offers_printing_directly_after_a_store_print_that_succeeded) {
  direct_print_pace pace;
  print_gate gate(pace);
  EXPECT_TRUE(gate.should_offer(true, true, false));
  EXPECT_FALSE(gate.should_offer(false, true, false)) << "after a failed print";
  EXPECT_FALSE(gate.should_offer(true, false, false)) << "for another origin";
  EXPECT_FALSE(gate.should_offer(true, true, true)) << "when already chosen";
  gate.on_offer_declined();
  EXPECT_FALSE(gate.should_offer(true, true, false)) << "after the merchant said no";
}

}  // namespace
}  // namespace platform::detail
