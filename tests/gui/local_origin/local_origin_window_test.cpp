// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using local_origin_window_test = x_session_test;

TEST_F(local_origin_window_test, local_storage_written_in_one_run_is_read_in_the_next) {
  const rgb first_run{0xff, 0x88, 0x00}, later_run{0x00, 0xaa, 0x00};
  for (rgb expected : {first_run, later_run}) {
    app_under_test app(*s_x, build_path("tests/gui/local_origin/kasbelo_profile_fixture"),
                       m_home.path());
    Window w = app.main_window();
    ASSERT_NE(w, 0u);
    rect r = s_x->geometry_of(w);
    EXPECT_TRUE(
        eventually([&] { return is_near(s_x->pixel_at(r.x + 200, r.y + 200), expected, 6); }, 20s))
        << app.process().stderr_text();
    EXPECT_TRUE(eventually(
        [&] {
          return is_near(s_x->pixel_at(r.x + 60, r.y + 60), rgb{0, 0, 0xff}, 6);
        },
        10s))
        << "a fetch from the local origin lacked its headers";
    // Quit as a user does, so the run ends the ordinary way.
    s_x->close_window(w);
    ASSERT_EQ(app.process().wait(20s), 0);
  }
  // The profile lives under the application identifier in the user's data folder.
  EXPECT_TRUE(std::filesystem::exists(m_home.path() + "/data/dz.kasbelo.store/localstorage"));
}

// Without a GPU the shell keeps GL out of its own process, not out of the page.
TEST_F(local_origin_window_test, webgl_draws_in_the_web_view) {
  app_under_test app(*s_x, build_path("tests/gui/local_origin/kasbelo_profile_fixture"),
                     m_home.path());
  Window w = app.main_window();
  ASSERT_NE(w, 0u);
  rect r = s_x->geometry_of(w);
  EXPECT_TRUE(eventually(
      [&] {
        return is_near(s_x->pixel_at(r.x + 200, r.y + 60), rgb{0xff, 0, 0xff}, 6);
      },
      20s))
      << "WebGL did not draw\n"
      << app.process().stderr_text();
}

// Without a network the start page says so and offers a retry: look for the
// logo tile and the dark green retry button down the middle of the window.
TEST_F(local_origin_window_test, start_page_shows_the_offline_state_without_a_network) {
  app_under_test app(*s_x, build_path("shell/kasbelo"), m_home.path());
  Window w = app.main_window();
  ASSERT_NE(w, 0u);
  rect r = s_x->geometry_of(w);
  const rgb tile{0x06, 0x28, 0x1e}, button{0x12, 0x32, 0x27};

  // The tallest run of `colour` down the column `dx` pixels left of the middle.
  auto runs_down_the_middle = [&](rgb colour, int dx) {
    return s_x->longest_run(r.x + r.width / 2 - dx, r.y, r.y + r.height, colour, 5);
  };
  // The retry button is about 45 px tall and only shows in the offline state.
  bool offline = eventually([&] { return runs_down_the_middle(button, 100) >= 30; }, 30s);
  s_x->save_screenshot(m_home.path() + "/offline.png");
  EXPECT_TRUE(offline) << app.process().stderr_text();
  // The tile is 76 px wide; its corners show the field colour above the picture.
  EXPECT_GE(runs_down_the_middle(tile, 34), 6);
}

}  // namespace
}  // namespace kasbelo::testing
