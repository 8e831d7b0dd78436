// SPDX-License-Identifier: MIT
// Which downloads a page may start on its own.
#include "common/download_gate.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace platform::detail {
namespace {

using std::chrono::milliseconds;

// Replays timed events against a download_gate and compares the verdicts it gives with those
// expected. Each row is one scenario with its own gate, and its events are turned into gate calls
// in the order listed. Only "get" yields a verdict; the other events change what later ones are
// given. The times are made up from each event's offset, so gaps of seconds cost no waiting.
TEST(download_gate, one_download_of_its_own_per_page_then_the_merchant_is_asked) {
  // Events at milliseconds: "page" (a page load starts and commits: the merchant's when a press
  // came shortly before it), "press", "yes"/"no" (the merchant's answer for the page), "get" (a
  // download starts; the expected verdicts in order).
  struct event {
    // Milliseconds after the clock's epoch. Events run in list order, not sorted by this value, so
    // a row lists them with times that do not go back.
    int at;
    std::string_view what;
  };
  struct row {
    const char* name;
    // Gaps matter as much as order. In "a page the merchant loads" the press at 25 comes just
    // before the load at 30, so the page gets a fresh start; the download at 3000 is long after
    // that press, so its allow rests on the new page's own allowance.
    std::vector<event> events;
    // Empty means no stored answer. Otherwise the same value goes with every "get" of the row,
    // unlike "yes" and "no", which are events and affect only what follows them.
    std::optional<bool> remembered;
    // One verdict per "get", not per event: the long row has 13 events but 7 verdicts.
    std::vector<download_verdict> want;
  } rows[] = {
      {"one on its own, then asked",
       {{0, "page"}, {10, "get"}, {20, "get"}, {30, "get"}},
       {},
       {download_verdict::allow, download_verdict::ask, download_verdict::ask}},
      {"each press brings its own",
       {{0, "page"}, {10, "get"}, {100, "press"}, {200, "get"}, {300, "press"}, {400, "get"}},
       {},
       {download_verdict::allow, download_verdict::allow, download_verdict::allow}},
      {"a press long ago counts for nothing",
       {{0, "page"}, {0, "press"}, {10, "get"}, {5000, "get"}, {5010, "get"}},
       {},
       {download_verdict::allow, download_verdict::allow, download_verdict::ask}},
      {"a page the merchant loads may start its own again",
       {{0, "page"}, {10, "get"}, {20, "get"}, {25, "press"}, {30, "page"}, {3000, "get"}},
       {},
       {download_verdict::allow, download_verdict::ask, download_verdict::allow}},
      {"a page loading itself gets nothing new",
       {{0, "page"}, {10, "get"}, {1000, "page"}, {1010, "get"}, {2000, "page"}, {2010, "get"}},
       {},
       {download_verdict::allow, download_verdict::ask, download_verdict::ask}},
      {"a press long before a load does not make it the merchant's",
       {{0, "page"}, {10, "get"}, {20, "press"}, {3000, "page"}, {3010, "get"}},
       {},
       {download_verdict::allow, download_verdict::ask}},
      {"an answer serves the rest of the page, and its loads of itself",
       {{0, "page"},
        {10, "get"},
        {20, "get"},
        {25, "no"},
        {30, "get"},
        {40, "page"},
        {50, "get"},
        {60, "press"},
        {70, "page"},
        {3000, "get"},
        {3010, "get"},
        {3020, "yes"},
        {3030, "get"}},
       {},
       {download_verdict::allow, download_verdict::ask, download_verdict::refuse,
        download_verdict::refuse, download_verdict::allow, download_verdict::ask,
        download_verdict::allow}},
      {"a remembered yes asks nothing",
       {{0, "page"}, {10, "get"}, {20, "get"}, {30, "get"}},
       true,
       {download_verdict::allow, download_verdict::allow, download_verdict::allow}},
      {"a remembered no stops the rest, but not the merchant's own",
       {{0, "page"}, {10, "get"}, {20, "get"}, {100, "press"}, {200, "get"}},
       false,
       {download_verdict::allow, download_verdict::refuse, download_verdict::allow}},
  };
  for (const auto& r : rows) {
    download_gate gate;
    std::vector<download_verdict> got;
    for (const auto& e : r.events) {
      const auto now = download_gate::clock::time_point{} + milliseconds(e.at);
      if (e.what == "page") {
        // Start and commit come as a pair, in this order, since a "page" event stands for a load
        // that goes through. Only the start carries the time, which is what a recent press is
        // measured against.
        gate.on_load_started(now);
        gate.on_page_committed();
      }
      if (e.what == "press") gate.on_user_input(now);
      if (e.what == "yes" || e.what == "no") gate.on_answer(e.what == "yes");
      if (e.what == "get") got.push_back(gate.on_download(now, r.remembered));
    }
    // Whole lists are compared, so a missing or extra verdict fails as well as a wrong one.
    EXPECT_EQ(got, r.want) << r.name;
  }
}

}  // namespace
}  // namespace platform::detail
