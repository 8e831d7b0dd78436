// SPDX-License-Identifier: MIT
// A profile folder that cannot be written: the merchant is told once, in the window, where their
// data cannot be kept, and the program goes on working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr rgb page_background{0xfa, 0xfa, 0xf3}, retry_colour{0x12, 0x32, 0x27};

// Whether the start page shows its retry button (it is offline here) in the window at `r`.
bool shows_retry(x_session& x, const rect& r) {
  return x.longest_run(r.x + r.width / 2 - 150, r.y, r.y + r.height, retry_colour, 5) >= 30;
}

class profile_window_test : public x_session_test,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for private mounts";
  }
};

TEST_P(profile_window_test, the_user_is_told_and_the_program_keeps_working) {
  const std::string data = m_home.path() + "/data";
  app_under_test app(*s_x, FIXTURE_DIR "/with_profile_fault.sh", m_home.path(), {},
                     {GetParam(), data, build_path("shell/kasbelo")});
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);

  // The start page still works (offline here: its retry button shows)...
  EXPECT_TRUE(eventually([&] { return shows_retry(*s_x, r); }, 30s)) << app.process().stderr_text();
  // ...under a bar that is not the page: the notice.
  const rgb top = s_x->pixel_at(r.x + r.width / 2, r.y + 5);
  EXPECT_FALSE(is_near(top, page_background, 3)) << "no notice above the page";
  EXPECT_NE(
      app.process().stderr_text().find("cannot save anything in " + data + "/dz.kasbelo.store"),
      std::string::npos)
      << app.process().stderr_text();

  // Its button closes it, and the page takes the whole window.
  s_x->click_at(r.x + 60, r.y + 30);
  EXPECT_TRUE(eventually(
      [&] { return is_near(s_x->pixel_at(r.x + r.width / 2, r.y + 5), page_background, 3); }, 10s));
  EXPECT_TRUE(app.process().is_running());
}

INSTANTIATE_TEST_SUITE_P(faults, profile_window_test,
                         ::testing::Values("file", "read-only", "parent", "full"));

// A home folder whose name is not UTF-8 (a Latin-1 "josé"): the folder can be written, but the
// engine names its files with text and keeps nothing there. The merchant is told, as for a
// folder that cannot be written.
TEST_F(x_session_test, a_home_whose_name_is_not_utf8_gets_the_notice) {
  const std::string home = m_home.path() + "/jos\xe9";
  std::filesystem::create_directories(home);
  app_under_test app(*s_x, build_path("shell/kasbelo"), home);
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);
  EXPECT_TRUE(eventually([&] { return shows_retry(*s_x, r); }, 30s)) << app.process().stderr_text();
  EXPECT_FALSE(is_near(s_x->pixel_at(r.x + r.width / 2, r.y + 5), page_background, 3))
      << "no notice above the page";
  EXPECT_NE(app.process().stderr_text().find("cannot save anything in "), std::string::npos)
      << app.process().stderr_text();
}

TEST_F(x_session_test, a_writable_profile_gets_no_notice) {
  app_under_test app(*s_x, build_path("shell/kasbelo"), m_home.path());
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);
  EXPECT_TRUE(eventually([&] { return shows_retry(*s_x, r); }, 30s));
  EXPECT_TRUE(is_near(s_x->pixel_at(r.x + r.width / 2, r.y + 5), page_background, 3));
  EXPECT_EQ(app.process().stderr_text().find("cannot save"), std::string::npos);
}

}  // namespace
}  // namespace kasbelo::testing
