// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using main_window_test = x_session_test;

TEST_F(main_window_test, opens_titled_centred_at_its_size_with_a_minimum) {
  app_under_test app(*s_x, build_path("shell/kasbelo"), m_home.path());
  Window w = app.main_window();
  ASSERT_NE(w, 0u);

  EXPECT_EQ(s_x->title_of(w), "Kasbelo");
  rect r = s_x->geometry_of(w);
  EXPECT_EQ(r.width, 1280);
  EXPECT_EQ(r.height, 800);
  // Centred: the client area's centre sits at the screen's centre, give or take
  // the title bar that the window manager adds above it.
  EXPECT_NEAR(r.x + r.width / 2, s_x->screen_width() / 2, 2);
  EXPECT_NEAR(r.y + r.height / 2, s_x->screen_height() / 2, 30);
  auto min = s_x->min_size_of(w);
  ASSERT_TRUE(min.has_value());
  EXPECT_EQ(min->first, 800);
  EXPECT_EQ(min->second, 600);
  EXPECT_EQ(s_x->count_windows(app.process().pid()), 1);

  // The application icon: the phoenix on a rounded square, clear outside the corners.
  auto icon = s_x->icon_of(w);
  ASSERT_TRUE(icon.has_value()) << "the window has no icon";
  EXPECT_EQ(icon->width, 128);
  EXPECT_EQ(icon->height, 128);
  auto alpha = [&](int x, int y) {
    return (icon->argb[std::size_t(y * icon->width + x)] >> 24) & 0xff;
  };
  EXPECT_EQ(alpha(0, 0), 0u);
  EXPECT_EQ(alpha(64, 64), 0xffu);
  EXPECT_EQ(alpha(64, 2), 0xffu);
}

TEST_F(main_window_test, closing_the_window_ends_the_process_with_status_0) {
  app_under_test app(*s_x, build_path("shell/kasbelo"), m_home.path());
  Window w = app.main_window();
  ASSERT_NE(w, 0u);

  s_x->close_window(w);
  auto status = app.process().wait(20s);
  ASSERT_TRUE(status.has_value()) << "still running after the window was closed";
  EXPECT_EQ(*status, 0) << app.process().stderr_text();
}

TEST_F(main_window_test, a_build_without_a_main_window_entry_exits_101_and_says_why) {
  app_under_test app(*s_x, build_path("tests/gui/window/kasbelo_without_main"), m_home.path());
  auto status = app.process().wait(20s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_NE(app.process().stderr_text().find("main window config missing"), std::string::npos)
      << app.process().stderr_text();
  EXPECT_EQ(s_x->count_windows(app.process().pid()), 0);
}

}  // namespace
}  // namespace kasbelo::testing
