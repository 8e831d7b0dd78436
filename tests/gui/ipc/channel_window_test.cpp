// SPDX-License-Identifier: MIT
// The page-to-native channel in a real window: the local page of `main` calls native commands
// (and maximizes the window through one); a store page in the same window and the store's pop-up
// reach none, by any road.
#include <gtest/gtest.h>

#include <filesystem>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// See fixture/index.html and channel_store.py.
constexpr rgb local_ok{0x22, 0xbb, 0x44}, store_refused{0x88, 0x44, 0xaa},
    popup_refused{0x22, 0xaa, 0xaa};
constexpr int button_x = 170, button_y = 45;

class channel_window_test : public private_network_test {
 protected:
  void SetUp() override {
    private_network_test::SetUp();
    if (IsSkipped()) return;
    register_link_recorder(m_home.path());
    m_app = start_in_private_network(FIXTURE_DIR "/channel_store.py", "-",
                                     "tests/gui/ipc/kasbelo_channel_fixture");
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
  }

  // The page colour, away from the button and the frames.
  rgb colour_of(Window w) {
    const rect r = s_x->geometry_of(w);
    return s_x->pixel_at(r.x + r.width - 20, r.y + r.height - 20);
  }
  bool shows(Window w, rgb colour) { return is_near(colour_of(w), colour, 3); }
  bool is_maximized(Window w) { return s_x->geometry_of(w).width > s_x->screen_width() - 50; }
  std::string diagnose(Window w) {
    const rgb c = colour_of(w);
    return "colour " + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
           "\n" + m_app->process().stderr_text();
  }

  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
};

TEST_F(channel_window_test, local_page_of_main_calls_commands_and_store_pages_reach_none) {
  // The local page read "1.2.1", was refused a command it named wrongly in the body, and
  // maximized the window and back through the channel.
  ASSERT_TRUE(eventually([&] { return shows(m_window, local_ok); }, 30s)) << diagnose(m_window);
  EXPECT_FALSE(is_maximized(m_window));
  const int width = s_x->geometry_of(m_window).width;

  // The same window on the store: every road to the channel is refused.
  const rect frame = s_x->geometry_of(m_window);
  s_x->click_at(frame.x + button_x, frame.y + button_y);
  ASSERT_TRUE(eventually([&] { return !shows(m_window, local_ok); }, 10s));
  ASSERT_TRUE(eventually([&] { return shows(m_window, store_refused); }, 30s))
      << diagnose(m_window);

  // The store's pop-up fares no better. (The pointer must move for the click: xdotool waits for
  // a motion that never comes when it is already in place.)
  s_x->click_at(frame.x + button_x + 20, frame.y + button_y);
  auto popup = s_x->wait_for_window("store popup", m_app->process().pid(), 10s);
  if (!popup) s_x->save_screenshot("/tmp/channel-no-popup.png");
  ASSERT_TRUE(popup) << s_x->count_windows(m_app->process().pid()) << " windows; "
                     << diagnose(m_window);
  ASSERT_TRUE(eventually([&] { return shows(*popup, popup_refused); }, 30s)) << diagnose(*popup);

  // Nothing maximized the window, the store page was not navigated away by its last try, and no
  // channel URL went out to the system.
  s_x->save_screenshot(m_home.path() + "/channel.png");
  EXPECT_EQ(s_x->geometry_of(m_window).width, width);
  EXPECT_FALSE(is_maximized(m_window));
  EXPECT_TRUE(shows(m_window, store_refused)) << diagnose(m_window);
  EXPECT_TRUE(shows(*popup, popup_refused)) << diagnose(*popup);
  EXPECT_FALSE(std::filesystem::exists(m_home.path() + "/recorded.txt"))
      << read_file(m_home.path() + "/recorded.txt");
}

}  // namespace
}  // namespace kasbelo::testing
