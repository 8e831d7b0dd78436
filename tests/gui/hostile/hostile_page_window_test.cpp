// SPDX-License-Identifier: MIT
// A hostile store page against the desktop's handlers and pop-ups: nothing opens without a
// click, one click opens at most one thing, and pop-ups answer to the same link rules.
#include <gtest/gtest.h>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// The store page turns from grey to purple when its script is done, and to pink when its
// burst of pop-ups is over.
constexpr rgb store_colour{0x88, 0x44, 0xaa}, after_burst_colour{0xaa, 0x44, 0x88},
    popup_colour{0x22, 0xaa, 0x66};
// Button centres in page coordinates (see hostile_store.py).
constexpr int button_x = 170;
constexpr int burst_y = 45, popups_y = 115, redirect_y = 185, blank_away_y = 255,
              popup_away_y = 325, sentinel_y = 395;
constexpr int popup_whatsapp_y = 45, popup_mail_y = 115;

class hostile_page_window_test : public private_network_test {
 protected:
  void SetUp() override {
    private_network_test::SetUp();
    if (IsSkipped()) return;
    register_link_recorder(m_home.path());
  }

  // Runs the program on the store served by `store_script` (in this folder).
  void start(const std::string& store_script) {
    m_app = start_in_private_network(FIXTURE_DIR "/" + store_script, "-",
                                     "tests/gui/hostile/kasbelo_hostile_fixture");
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
    m_frame = s_x->geometry_of(m_window);
  }

  std::string recorded() const { return read_file(m_home.path() + "/recorded.txt"); }
  rgb colour_of(const rect& r) { return s_x->pixel_at(r.x + r.width - 20, r.y + r.height - 20); }
  void click(const rect& r, int page_y) { s_x->click_at(r.x + button_x, r.y + page_y); }
  int windows() { return s_x->count_windows(m_app->process().pid()); }

  // Clicks the sentinel mail link and waits until its hand-off is recorded: whatever the page
  // did before has had its chance to reach the recorder too.
  void click_sentinel(int page_y = sentinel_y) {
    const auto before = count_sentinels();
    click(m_frame, page_y);
    ASSERT_TRUE(eventually([&] { return count_sentinels() > before; }, 10s))
        << m_app->process().stderr_text();
  }
  std::size_t count_sentinels() const {
    const std::string text = recorded();
    std::size_t n = 0;
    for (auto at = text.find("sentinel@"); at != std::string::npos;
         at = text.find("sentinel@", at + 1))
      ++n;
    return n;
  }
  void expect_recorded_eventually(const std::string& line) {
    EXPECT_TRUE(eventually([&] { return recorded().find(line + "\n") != std::string::npos; }, 10s))
        << "not handed over: " << line << "\nrecorded:\n"
        << recorded() << "stderr:\n"
        << m_app->process().stderr_text();
  }

  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
  rect m_frame;
};

TEST_F(hostile_page_window_test, handlers_open_only_for_clicks_and_pop_ups_follow_the_link_rules) {
  ASSERT_NO_FATAL_FAILURE(start("hostile_store.py"));
  ASSERT_TRUE(eventually([&] { return is_near(colour_of(m_frame), store_colour, 3); }, 30s))
      << "the store page's script never finished\n"
      << m_app->process().stderr_text();

  // Frames made by script, a timer and a pop-up without a click reached nothing.
  ASSERT_NO_FATAL_FAILURE(click_sentinel());
  EXPECT_EQ(recorded(), "mailto:sentinel@kasbelo.dz\n");

  // Fifty pop-ups from one click: one hand-off. (WebKit asks for them one by one; a page still
  // asking when the next click comes could take that click's one hand-off too.)
  click(m_frame, burst_y);
  expect_recorded_eventually("https://outside.example/burst/0");
  ASSERT_TRUE(eventually([&] { return is_near(colour_of(m_frame), after_burst_colour, 3); }, 30s));

  // Twenty store pop-ups from one click: one window.
  click(m_frame, popups_y);
  ASSERT_TRUE(eventually([&] { return windows() == 2; }, 10s));
  auto popup = s_x->wait_for_window("store popup", m_app->process().pid(), 10s);
  ASSERT_TRUE(popup);
  const rect popup_frame = s_x->geometry_of(*popup);
  ASSERT_TRUE(eventually([&] { return is_near(colour_of(popup_frame), popup_colour, 3); }, 10s));

  // Links in the store's pop-up leave just as the main window's do, and the pop-up stays.
  click(popup_frame, popup_whatsapp_y);
  expect_recorded_eventually("https://wa.me/213555000222");
  click(popup_frame, popup_mail_y);
  expect_recorded_eventually("mailto:popup@kasbelo.dz");
  EXPECT_TRUE(is_near(colour_of(popup_frame), popup_colour, 3)) << "the pop-up showed an error";
  s_x->close_window(*popup);
  ASSERT_TRUE(eventually([&] { return windows() == 1; }, 10s));

  // A store link that redirects to WhatsApp is handed over; the store page stays.
  click(m_frame, redirect_y);
  expect_recorded_eventually("https://wa.me/213555000111");

  // A blank pop-up sent to an outside site, and a store pop-up redirected to one: the site goes
  // to the browser, and the empty pop-ups close.
  click(m_frame, blank_away_y);
  expect_recorded_eventually("https://evil.test/");
  ASSERT_TRUE(eventually([&] { return windows() == 1; }, 10s));
  click(m_frame, popup_away_y);
  expect_recorded_eventually("https://evil.test/r");
  ASSERT_TRUE(eventually([&] { return windows() == 1; }, 10s));

  ASSERT_NO_FATAL_FAILURE(click_sentinel());
  EXPECT_EQ(recorded(),
            "mailto:sentinel@kasbelo.dz\n"
            "https://outside.example/burst/0\n"
            "https://wa.me/213555000222\n"
            "mailto:popup@kasbelo.dz\n"
            "https://wa.me/213555000111\n"
            "https://evil.test/\n"
            "https://evil.test/r\n"
            "mailto:sentinel@kasbelo.dz\n")
      << m_app->process().stderr_text();
  EXPECT_TRUE(is_near(colour_of(m_frame), after_burst_colour, 3)) << "the store page was replaced";
  EXPECT_EQ(windows(), 1);
  s_x->save_screenshot(m_home.path() + "/hostile-page.png");
}

// The store page reaches for the local origin by image, script, style sheet, fetch in every mode,
// XHR, frame, object, embed, form post and navigation (see reaching_store.py); the local pages
// under fixture/canary tell the store's server when they run. Nothing may load.
TEST_F(hostile_page_window_test, store_pages_reach_nothing_of_the_local_origin) {
  ASSERT_NO_FATAL_FAILURE(start("reaching_store.py"));
  constexpr rgb nothing_reached{0x88, 0x44, 0xaa}, reached{0xcc, 0x00, 0x00};
  constexpr int local_link_y = 45, reaching_sentinel_y = 115;
  ASSERT_TRUE(eventually(
      [&] {
        const rgb c = colour_of(m_frame);
        return is_near(c, nothing_reached, 3) || is_near(c, reached, 3);
      },
      30s))
      << "the store page's tries never settled\n"
      << m_app->process().stderr_text();

  // A clicked link to a local page, then the sentinel: once its hand-off is recorded, the
  // link's navigation has been decided (a local page that loaded would show orange).
  click(m_frame, local_link_y);
  ASSERT_NO_FATAL_FAILURE(click_sentinel(reaching_sentinel_y));
  const bool held = is_near(colour_of(m_frame), nothing_reached, 3);
  if (!held) s_x->save_screenshot("/tmp/kasbelo-reaching-store.png");
  EXPECT_TRUE(held) << "the store page reached the local origin (the page names how in "
                       "/tmp/kasbelo-reaching-store.png)\n"
                    << m_app->process().stderr_text();
  EXPECT_EQ(recorded(), "mailto:sentinel@kasbelo.dz\n") << "a local URL went to the system";
}

}  // namespace
}  // namespace kasbelo::testing
