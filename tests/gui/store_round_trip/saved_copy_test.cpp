// SPDX-License-Identifier: MIT
// First run with the store up: the start page opens the store and remembers it; second run
// with the store down: the offline page offers the saved copy. And the start page instead of an
// error page when the store goes down or sends the window where no load can succeed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tls_store.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using store_saved_copy_test = tls_store_test;

TEST_F(store_saved_copy_test, opens_the_store_then_offers_the_saved_copy_when_it_is_down) {
  ASSERT_NO_FATAL_FAILURE(start_store());
  {
    auto app = start_app();
    Window w = app->main_window();
    ASSERT_NE(w, 0u);
    rect r = m_x->geometry_of(w);
    const rgb store_colour{0x88, 0x44, 0xaa};
    EXPECT_TRUE(eventually(
        [&] { return is_near(m_x->pixel_at(r.x + 40, r.y + 40), store_colour, 4); }, 30s))
        << "the store never showed\n"
        << app->process().stderr_text();
    const std::string requests = read_file(store_log());
    EXPECT_EQ(requests.rfind("/manifest.webmanifest?ping=", 0), 0u) << requests;
    EXPECT_NE(requests.find("\n/?source=desktop\n"), std::string::npos) << requests;
    m_x->close_window(w);
    EXPECT_EQ(app->process().wait(20s), 0);
  }

  m_store.reset();  // the store goes down
  auto app = start_app();
  Window w = app->main_window();
  ASSERT_NE(w, 0u);
  rect r = m_x->geometry_of(w);
  const int column = r.x + r.width / 2 - 100;
  const rgb retry_colour{0x12, 0x32, 0x27}, saved_copy_colour{0xff, 0xff, 0xff};
  EXPECT_TRUE(eventually(
      [&] { return m_x->longest_run(column, r.y, r.y + r.height, retry_colour, 5) >= 30; }, 30s))
      << "no offline page\n"
      << app->process().stderr_text();
  EXPECT_GE(m_x->longest_run(column, r.y, r.y + r.height, saved_copy_colour, 2), 30)
      << "no saved-copy button";
  m_x->save_screenshot(m_home.path() + "/saved-copy.png");
}

TEST_F(store_saved_copy_test, a_store_link_while_the_store_is_down_shows_the_offline_page) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("link"));
  auto& app = m_app;
  const rect r = m_frame;

  m_store.reset();  // the line drops
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
  const rgb page{0xfa, 0xfa, 0xf3};
  const int column = r.x + r.width / 2 - 100;
  ASSERT_TRUE(eventually(
      [&] {
        return shows(r, 20, 20, page) &&
               m_x->longest_run(column, r.y, r.y + r.height, ink, 5) >= 30;
      },
      30s))
      << "no offline page\n"
      << app->process().stderr_text();
  m_x->save_screenshot(m_home.path() + "/offline-after-link.png");

  ASSERT_NO_FATAL_FAILURE(start_store("link"));  // the line is back
  const std::vector<int> retry = run_middles(column, r.y, r.y + r.height, ink, 30);
  ASSERT_FALSE(retry.empty());
  m_x->click_at(column, retry.front());
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, purple); }, 30s))
      << "retry did not return to the store\n"
      << app->process().stderr_text();
}

// A store page that sends the window, with no click, where no load can succeed must not start an
// endless round of failure, start page, probe, store and failure again: the window stops on a
// notice with a retry, and each retry costs at most one more round.
TEST_F(store_saved_copy_test, a_store_that_sends_the_window_where_loads_fail_starts_no_loop) {
  const struct {
    const char* page;
    const char* said;  // what the program writes on standard error for it
  } rows[] = {{"to-untrusted", "certificate"}, {"to-refused", "could not be reached"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    temp_dir home;
    m_store.reset();
    std::filesystem::remove(store_log());
    ASSERT_NO_FATAL_FAILURE(start_store(row.page));
    auto app = start_app(home.path());
    const Window w = app->main_window();
    ASSERT_NE(w, 0u);
    const rect r = m_x->geometry_of(w);
    ASSERT_TRUE(eventually([&] { return start_url_requests() >= 1 && retry_button(r); }, 30s))
        << "no retry shown\n"
        << app->process().stderr_text();
    // Left alone, the window stays where it is: no further round reaches the store.
    const std::size_t rounds = start_url_requests();
    EXPECT_LE(rounds, 2u) << read_file(store_log());
    EXPECT_FALSE(eventually([&] { return start_url_requests() > rounds; }, 4s))
        << "the store was asked again with no click:\n"
        << read_file(store_log());
    EXPECT_TRUE(retry_button(r)) << "the retry went away";
    EXPECT_NE(app->process().stderr_text().find(row.said), std::string::npos)
        << app->process().stderr_text();

    // Each retry is one more round at most, and ends on the retry again.
    for (int click = 1; click <= 2; ++click) {
      const auto button = retry_button(r);
      ASSERT_TRUE(button);
      const std::size_t before = start_url_requests();
      m_x->click_at(button->first, button->second);
      ASSERT_TRUE(eventually([&] { return start_url_requests() > before; }, 20s))
          << "the retry did not go back to the store";
      ASSERT_TRUE(eventually([&] { return retry_button(r).has_value(); }, 20s));
      EXPECT_FALSE(eventually([&] { return start_url_requests() > before + 1; }, 3s))
          << read_file(store_log());
    }

    // Once the store is mended, the retry brings it back.
    m_store.reset();
    ASSERT_NO_FATAL_FAILURE(start_store("store"));
    const auto button = retry_button(r);
    ASSERT_TRUE(button);
    m_x->click_at(button->first, button->second);
    EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, purple); }, 30s))
        << app->process().stderr_text();
    m_x->close_window(w);
    EXPECT_EQ(app->process().wait(20s), 0);
  }
}

// The merchant keeps their place: the offline page's retry after a failed store page goes back
// to that page, not to the store's home.
TEST_F(store_saved_copy_test, retry_after_a_failed_page_returns_to_it) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("history"));
  const rect r = m_frame;
  m_store.reset();                                       // the line drops
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the link to the second page
  ASSERT_TRUE(eventually([&] { return retry_button(r).has_value(); }, 30s))
      << "no offline page\n"
      << m_app->process().stderr_text();
  ASSERT_NO_FATAL_FAILURE(start_store("history"));  // the line is back
  const auto button = retry_button(r);
  ASSERT_TRUE(button);
  m_x->click_at(button->first, button->second);
  const rgb second_page{0x22, 0x88, 0xaa};
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, second_page); }, 30s))
      << "the retry went elsewhere:\n"
      << read_file(store_log()) << m_app->process().stderr_text();
}

}  // namespace
}  // namespace kasbelo::testing
