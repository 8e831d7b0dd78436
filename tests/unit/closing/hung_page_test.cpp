// SPDX-License-Identifier: MIT
#include "hung_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::detail {
namespace {

// Feeds sequences of reports to hung_page and checks which act each one returns, then checks
// is_hung() separately. A table row pairs these enumerators with expected acts, and play() turns
// each enumerator into the matching call. The steps of a row share one page object, so a repeated
// report can expect a different act from the first.
enum class report { unresponsive, responsive, wait, reload };

struct hang_case {
  std::string name;
  std::vector<std::pair<report, hang_act>> steps;
};

// The switch has no default, so a compiler that checks enum switches can point out an enumerator
// added without a case.
hang_act play(hung_page& page, report r) {
  switch (r) {
    case report::unresponsive:
      return page.on_unresponsive();
    case report::responsive:
      return page.on_responsive();
    case report::wait:
      return page.on_wait();
    case report::reload:
      return page.on_reload_asked();
  }
  // Reached only by a value that is none of the enumerators; it gives the function a result on
  // that path too.
  return hang_act::nothing;
}

using enum report;
using act = hang_act;

// What separates an old hang from a new one is an answer or a reload, not the wait. After wait,
// another unresponsive expects nothing; after wait and responsive, it expects show_notice again.
const std::vector<hang_case> hang_cases{
    {"a hang is told once although the engine repeats it",
     {{unresponsive, act::show_notice},
      {unresponsive, act::nothing},
      {unresponsive, act::nothing}}},
    {"the notice goes by itself when the page answers again",
     {{unresponsive, act::show_notice},
      {responsive, act::hide_notice},
      {responsive, act::nothing}}},
    {"waiting hides the notice and the same hang brings no second one",
     {{unresponsive, act::show_notice},
      {wait, act::hide_notice},
      {unresponsive, act::nothing},
      {wait, act::nothing},
      {responsive, act::nothing}}},
    {"a hang after the page answered again is a new one",
     {{unresponsive, act::show_notice},
      {wait, act::hide_notice},
      {responsive, act::nothing},
      {unresponsive, act::show_notice}}},
    {"reload from the notice, then the reloaded page may hang again",
     {{unresponsive, act::show_notice},
      {reload, act::reload},
      {reload, act::nothing},
      {unresponsive, act::show_notice}}},
    {"F5 after waiting still ends the hung page",
     {{unresponsive, act::show_notice}, {wait, act::hide_notice}, {reload, act::reload}}},
    {"a page that answers is reloaded the engine's way, never by us",
     {{reload, act::nothing}, {responsive, act::nothing}, {wait, act::nothing}}},
};

TEST(hung_page, follows_the_table) {
  for (const auto& c : hang_cases) {
    hung_page page;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(play(page, c.steps[i].first), c.steps[i].second) << c.name << ", step " << i;
    }
  }
}

TEST(hung_page, is_hung_until_it_answers_or_is_reloaded) {
  hung_page page;
  EXPECT_FALSE(page.is_hung());
  page.on_unresponsive();
  page.on_wait();
  EXPECT_TRUE(page.is_hung()) << "waiting does not make the page answer";
  page.on_responsive();
  EXPECT_FALSE(page.is_hung());
  // The page has to hang again here: it has just answered, so without this the check after the
  // reload would hold even if the reload did nothing.
  page.on_unresponsive();
  page.on_reload_asked();
  EXPECT_FALSE(page.is_hung());
}

}  // namespace
}  // namespace platform::detail
