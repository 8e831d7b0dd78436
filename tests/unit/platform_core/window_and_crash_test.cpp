// SPDX-License-Identifier: MIT
// Start URLs, the settings a backend must honour, the budget of reloads
// after web-process crashes, and what answers a failed load.
#include <gtest/gtest.h>

#include <chrono>

#include "common/crash_budget.h"
#include "common/offline_fallback.h"
#include "common/window_settings.h"

namespace platform::detail {
namespace {

// A page name joins the origin with exactly one slash, whether or not it brings its own, so
// "index.html" and "/index.html" give the same address and an empty name gives the bare root.
// Query and fragment are kept, and an absolute http or https URL comes back unchanged.
TEST(start_url, is_an_application_page_under_the_local_origin_or_an_absolute_url) {
  struct row {
    std::string url, want;
  } rows[] = {
      {"index.html", "kasbelo://localhost/index.html"},
      {"/index.html", "kasbelo://localhost/index.html"},
      {"", "kasbelo://localhost/"},
      {"sub/page.html?x=1#y", "kasbelo://localhost/sub/page.html?x=1#y"},
      {"https://kasbelo.dz/?source=desktop", "https://kasbelo.dz/?source=desktop"},
      {"http://kasbelo.localhost/x", "http://kasbelo.localhost/x"},
  };
  for (const auto& r : rows) {
    window_entry e;
    e.url = r.url;
    EXPECT_EQ(start_url(e, "kasbelo://localhost"), r.want) << r.url;
  }
}

// Every setting moved away from its default.
window_entry everything_changed() {
  // A setting added to the table must also be moved off its default here: one still at its default
  // is not reported when its name is left out, and the loop in the test below would fail on it.
  window_entry e;
  e.title = "t";
  e.width = 1;
  e.height = 2;
  e.min_width = e.min_height = e.max_width = e.max_height = e.x = e.y = 3;
  e.center = e.prevent_overflow = true;
  e.resizable = e.maximizable = e.minimizable = e.closable = false;
  e.fullscreen = e.maximized = true;
  e.visible = e.focus = e.focusable = e.decorations = e.shadow = false;
  e.transparent = e.always_on_top = e.always_on_bottom = e.visible_on_all_workspaces = true;
  e.content_protected = e.skip_taskbar = true;
  e.theme = theme::dark;
  e.background_color = rgba_color{1, 2, 3, 4};
  e.window_effects = e.parent = "x";
  e.drag_drop_enabled = e.use_https_scheme = e.incognito = true;
  e.data_directory = e.user_agent = e.additional_browser_args = e.proxy_url = "x";
  e.zoom_hotkeys_enabled = e.browser_extensions_enabled = true;
  e.javascript_enabled = e.autofill = e.link_previews = false;
  e.devtools = e.background_throttling = true;
  e.scrollbar_style = scrollbar_style::fluent_overlay;
  return e;
}

TEST(window_settings, each_setting_away_from_its_default_is_named_unless_honoured) {
  const auto all = window_settings();
  // The fixed count makes a setting added or removed fail here first, as a reminder to bring
  // everything_changed() and this number along.
  ASSERT_EQ(all.size(), 47u);
  // At their defaults nothing needs honouring; label, create and url are the core's own.
  window_entry plain;
  plain.label = "main";
  plain.create = false;
  plain.url = "https://example.test/";
  // The empty list stands for a backend that honours nothing, so any of these three members
  // treated as a setting would be reported here.
  EXPECT_EQ(unhonoured_setting(plain, {}), std::nullopt);

  const window_entry changed = everything_changed();
  EXPECT_EQ(unhonoured_setting(changed, all), std::nullopt);
  // Leaving out any one name makes exactly that setting the one reported: each
  // row of the table looks at its own member.
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A fresh copy each round keeps exactly one name missing, so the answer cannot depend on the
    // order in which the settings are checked.
    std::vector<window_setting> honoured(all.begin(), all.end());
    honoured.erase(honoured.begin() + static_cast<std::ptrdiff_t>(i));
    EXPECT_EQ(unhonoured_setting(changed, honoured), all[i]);
  }
}

using std::chrono::seconds;
using time_point = std::chrono::steady_clock::time_point;

// The answer follows from how many crashes, the new one included, lie within the last 60 seconds:
// one or two reload, three load the start page, four or more give up. In {0, 30, 61, 62} the crash
// at 0 has dropped out by 62, which leaves three and so the start page; in {0, 1, 62} only the new
// one is left, hence a reload.
TEST(crash_budget, two_reloads_then_the_start_page_then_nothing_within_a_minute) {
  struct row {
    std::vector<int> at;  // seconds of each crash
    crash_response last;
  } rows[] = {
      {{0}, crash_response::reload},
      {{0, 1}, crash_response::reload},
      {{0, 1, 2}, crash_response::load_start_page},
      {{0, 1, 2, 3}, crash_response::give_up},
      {{0, 1, 2, 3, 50}, crash_response::give_up},
      // Crashes more than a minute old no longer count.
      {{0, 1, 62}, crash_response::reload},
      {{0, 30, 61, 62}, crash_response::load_start_page},
      {{0, 1, 2, 3, 200}, crash_response::reload},
      // Exactly a minute apart still counts together.
      {{0, 30, 60}, crash_response::load_start_page},
  };
  for (const auto& r : rows) {
    // A new budget for each row, since it remembers earlier crashes and would carry them into the
    // next row.
    crash_budget budget;
    std::optional<crash_response> got;
    // Times are offsets from the clock's epoch, so a minute passes without waiting. Every crash
    // has to be fed in, in order, though only the last answer is compared.
    for (int s : r.at) got = budget.on_crash(time_point{} + seconds(s));
    // The message reads at.back(), so a row needs at least one crash.
    EXPECT_EQ(got, r.last) << "crashes: " << r.at.size() << ", last at " << r.at.back() << " s";
  }
}

// The same 60-second window, but with no start page in between: up to three exits restart, the
// fourth gives up. In {0, 1, 2, 62} the exits at 0 and 1 are too old by 62, while the one at 2 is
// exactly 60 seconds old and still counts; that makes two, so a restart.
TEST(browser_exit_budget, three_restarts_then_giving_up_within_a_minute) {
  using enum browser_exit_response;
  struct row {
    std::vector<int> at;  // seconds of each exit
    browser_exit_response last;
  } rows[] = {
      {{0}, restart},
      {{0, 1, 2}, restart},
      {{0, 1, 2, 3}, give_up},
      {{0, 1, 2, 3, 50}, give_up},
      // Exits more than a minute old no longer count.
      {{0, 1, 2, 62}, restart},
      {{0, 1, 2, 3, 200}, restart},
      // Exactly a minute apart still counts together.
      {{0, 20, 40, 60}, give_up},
  };
  for (const auto& r : rows) {
    browser_exit_budget budget;
    std::optional<browser_exit_response> got;
    for (int s : r.at) got = budget.on_exit(time_point{} + seconds(s));
    EXPECT_EQ(got, r.last) << "exits: " << r.at.size() << ", last at " << r.at.back() << " s";
  }
}

// Input on the store page makes the next failure the merchant's, even two seconds after the
// commit. Input on the start page does not: a failure soon after the store commits is still held,
// but the input does allow a later failure another start page. The short time includes its end: a
// failure at 11, ten seconds after the remote commit at 1, is held, while one at 60 is answered.
TEST(offline_fallback, the_start_page_answers_one_failure_per_act_of_the_merchant) {
  // Events at whole seconds: "local"/"remote" commits, "input", and failures "fail" (no answer)
  // or "cert" (untrusted certificate); the answer to the last failure.
  struct event {
    int at;
    const char* what;
  };
  struct row {
    const char* name;
    std::vector<event> events;
    failure_response last;
  } rows[] = {
      {"a store link fails long after the store opened",
       {{0, "local"}, {1, "remote"}, {60, "fail"}},
       failure_response::load_start_page},
      {"the store fails right after the start page sent the window there",
       {{0, "local"}, {1, "remote"}, {3, "fail"}},
       failure_response::hold},
      {"exactly at the end of the short time",
       {{0, "local"}, {1, "remote"}, {11, "fail"}},
       failure_response::hold},
      {"the start page's own navigation fails before anything commits",
       {{0, "local"}, {1, "fail"}},
       failure_response::hold},
      {"the merchant clicked on the store page, which then failed",
       {{0, "local"}, {1, "remote"}, {2, "input"}, {3, "fail"}},
       failure_response::load_start_page},
      {"the retry on the start page is still the start page's navigation",
       {{0, "local"}, {1, "input"}, {2, "remote"}, {3, "fail"}},
       failure_response::hold},
      {"a second failure after the merchant acted again",
       {{0, "local"},
        {1, "remote"},
        {60, "fail"},
        {61, "local"},
        {61, "input"},
        {62, "remote"},
        {200, "fail"}},
       failure_response::load_start_page},
      {"a second failure, the first answered without the merchant",
       {{0, "local"}, {1, "remote"}, {60, "fail"}, {61, "local"}, {62, "remote"}, {200, "fail"}},
       failure_response::hold},
      {"a certificate failure, however it came",
       {{0, "local"}, {1, "remote"}, {60, "input"}, {61, "cert"}},
       failure_response::hold},
  };
  for (const auto& r : rows) {
    offline_fallback fallback;
    std::optional<failure_response> got;
    // List order decides, not the time alone: at second 61 one row commits the start page first
    // and takes the input after it, so the input belongs to that page.
    for (const auto& e : r.events) {
      const auto now = time_point{} + seconds(e.at);
      // As a string_view, == compares the text; on the bare pointers it would compare addresses.
      const std::string_view what = e.what;
      if (what == "local" || what == "remote") fallback.on_committed(what == "local", now);
      if (what == "input") fallback.on_user_input();
      // A later failure overwrites the answer to an earlier one, so rows with two failures check
      // the second.
      if (what == "fail") got = fallback.on_load_failed(load_failure::unreachable, now);
      if (what == "cert") got = fallback.on_load_failed(load_failure::untrusted_certificate, now);
    }
    EXPECT_EQ(got, r.last) << r.name;
  }
}

}  // namespace
}  // namespace platform::detail
