// SPDX-License-Identifier: MIT
#include "close_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::detail {
namespace {

using act = close_act;
using call = std::function<close_act(close_sequence&)>;

// Plays scripted events against close_sequence and checks the act it returns for each one. The
// small functions here each wrap one event, with its arguments, in a callable, so a table row can
// hold a whole scenario as pairs of event and expected act. The test at the end runs the steps of
// a row in order on one object, because what an event should return depends on those before it.
// After the last step it also compares is_closing() with the row's expectation.
call close_asked(bool page_answers, std::size_t running) {
  // The arguments are captured by value: the callable sits in the table and runs long after this
  // function has returned.
  return [=](close_sequence& s) { return s.on_close_requested(page_answers, running); };
}
call page_agreed(std::size_t running) {
  return [=](close_sequence& s) { return s.on_page_agreed(running); };
}
call page_refused() {
  return [](close_sequence& s) { return s.on_page_refused(); };
}
// A hang counts only while the page is being asked. Then it stands in for the page's agreement, so
// page_hung(1) leads to ask_about_downloads; before any close, or when repeated, it yields
// nothing.
call page_hung(std::size_t running) {
  return [=](close_sequence& s) { return s.on_page_hung(running); };
}
// The count is taken when the answer arrives, not when the question was put. With 0 running both
// answers expect a plain close, since nothing is left to cancel or wait for.
call merchant(bool close_anyway, std::size_t running) {
  return [=](close_sequence& s) { return s.on_downloads_answer(close_anyway, running); };
}
// The count is what still runs after this download ended: while waiting, 1 keeps the window open
// and 0 closes it.
call download_ended(std::size_t running) {
  return [=](close_sequence& s) { return s.on_download_ended(running); };
}
call session_ends() {
  return [](close_sequence& s) { return s.on_session_ending(); };
}

struct close_case {
  std::string name;
  std::vector<std::pair<call, close_act>> steps;
  // Rows that leave this out expect no close to be under way after their last step, either because
  // the window was told to close or because no close had begun.
  bool closing_after = false;
};

// In the "wait" row two downloads run: the page agrees, the merchant chooses to wait, the count
// falls to 1 and nothing happens, then it falls to 0 and the close comes. The extra
// download_ended(0) at the end checks that the close is given once.
const std::vector<close_case> close_cases{
    {"no guard, no download",
     {{close_asked(true, 0), act::ask_page}, {page_agreed(0), act::close}}},
    {"the merchant stays: the window is open and a later close asks the page again",
     {{close_asked(true, 0), act::ask_page},
      {page_refused(), act::nothing},
      {page_agreed(0), act::nothing},
      {close_asked(true, 0), act::ask_page}},
     true},
    {"a second close while the page is asked asks it again",
     {{close_asked(true, 0), act::ask_page}, {close_asked(true, 0), act::ask_page}},
     true},
    {"a page that stopped answering cannot hold the window",
     {{close_asked(true, 0), act::ask_page}, {close_asked(false, 0), act::close}}},
    {"a page that hangs while it is asked lets the close go on",
     {{page_hung(0), act::nothing},
      {close_asked(true, 1), act::ask_page},
      {page_hung(1), act::ask_about_downloads},
      {page_hung(1), act::nothing}},
     true},
    {"a hung page is not asked at all",
     {{close_asked(false, 1), act::ask_about_downloads},
      {merchant(true, 1), act::cancel_and_close}}},
    {"a running download is asked about after the page",
     {{close_asked(true, 2), act::ask_page},
      {page_agreed(2), act::ask_about_downloads},
      {close_asked(true, 2), act::nothing}},
     true},
    {"wait: the window closes by itself when the last download ends",
     {{close_asked(true, 2), act::ask_page},
      {page_agreed(2), act::ask_about_downloads},
      {merchant(false, 2), act::nothing},
      {download_ended(1), act::nothing},
      {download_ended(0), act::close},
      {download_ended(0), act::nothing}}},
    {"wait, then close again: the question comes back",
     {{close_asked(true, 1), act::ask_page},
      {page_agreed(1), act::ask_about_downloads},
      {merchant(false, 1), act::nothing},
      {close_asked(true, 1), act::ask_about_downloads},
      {merchant(true, 1), act::cancel_and_close}}},
    {"the download ended while the question showed",
     {{close_asked(true, 1), act::ask_page},
      {page_agreed(1), act::ask_about_downloads},
      {merchant(false, 0), act::close}}},
    {"close anyway after the download ended closes without cancelling",
     {{close_asked(true, 1), act::ask_page},
      {page_agreed(1), act::ask_about_downloads},
      {merchant(true, 0), act::close}}},
    {"downloads ending with no close under way close nothing",
     {{download_ended(0), act::nothing}, {merchant(true, 0), act::nothing}}},
    {"the session's end waits for nothing",
     {{close_asked(true, 1), act::ask_page},
      {page_agreed(1), act::ask_about_downloads},
      {session_ends(), act::cancel_and_close}}},
};

TEST(close_sequence, follows_the_table) {
  for (const auto& c : close_cases) {
    // A new object for each row keeps one scenario's state out of the next.
    close_sequence s;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // The step runs inside the expectation, and a mismatch does not stop the loop, so later
      // steps of the row still run. The step number in the message counts from 0.
      EXPECT_EQ(c.steps[i].first(s), c.steps[i].second) << c.name << ", step " << i;
    }
    EXPECT_EQ(s.is_closing(), c.closing_after) << c.name;
  }
}

}  // namespace
}  // namespace platform::detail
