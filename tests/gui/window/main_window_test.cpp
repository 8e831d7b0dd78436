// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using main_window_test = x_session_test;

// The WebKit web processes that `parent` started and that are still alive.
std::vector<pid_t> web_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = read_file(entry.path() / "stat");
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' &&
        text.substr(open + 1, close - open - 1) == "WebKitWebProces") {
      found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  return found;
}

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
  const int centre_x = r.x + r.width / 2, centre_y = r.y + r.height / 2;
  EXPECT_NEAR(centre_x, s_x->screen_width() / 2.0, 2);
  EXPECT_NEAR(centre_y, s_x->screen_height() / 2.0, 30);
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
    return (icon->argb[std::size_t(y) * std::size_t(icon->width) + std::size_t(x)] >> 24) & 0xff;
  };
  EXPECT_EQ(alpha(0, 0), 0u);
  EXPECT_EQ(alpha(64, 64), 0xffu);
  EXPECT_EQ(alpha(64, 2), 0xffu);
}

// A shop laptop's screen has no room for 1280 x 800 and a title bar: the window keeps its
// width, gives up height, and shows whole, centred. (Openbox would shrink a window that asked for
// too much by itself; other window managers leave it hanging off the screen.)
TEST(main_window_on_a_small_screen, fits_the_work_area_centred) {
  x_session x(1366, 768);
  temp_dir home;
  app_under_test app(x, build_path("shell/kasbelo"), home.path());
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = x.geometry_of(w);
  SCOPED_TRACE(::testing::Message()
               << "client area " << r.width << " x " << r.height << " at " << r.x << ", " << r.y);
  EXPECT_EQ(r.width, 1280);
  EXPECT_LE(r.y + r.height, 768) << "the bottom edge is off screen";
  EXPECT_GE(r.y, 16) << "no room for the title bar";
  EXPECT_NEAR(r.x + r.width / 2.0, 683, 2);
  EXPECT_NEAR(r.y + r.height / 2.0, 384, 30);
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

// Whether a web process has opened its connection to the shell: its IPC threads run. WebKit's
// shell aborts when a web process dies before that, which is not the crash this is about.
bool is_connected(pid_t web_process) {
  bool receives = false, dispatches = false;
  std::error_code failed;
  const auto tasks = std::filesystem::path("/proc") / std::to_string(web_process) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, failed)) {
    const std::string name = read_file(task.path() / "comm");
    receives = receives || name.starts_with("ReceiveQueue");
    dispatches = dispatches || name.starts_with("EventDispatcher");
  }
  return receives && dispatches;
}

// Whether the start page's logo tile (#06281e, 76 px, centred) shows in the window.
bool start_page_shows(x_session& x, const rect& r) {
  return x.longest_run(r.x + r.width / 2 - 30, r.y, r.y + r.height, {0x06, 0x28, 0x1e}, 4) >= 30;
}

// A page whose web process dies is loaded again; a web process that keeps dying is not restarted
// without end (each restart costs a few hundred ms of CPU on the user's machine).
TEST_F(main_window_test, a_crashed_page_is_reloaded_but_a_crash_loop_stops) {
  app_under_test app(*s_x, build_path("shell/kasbelo"), m_home.path());
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);
  const pid_t shell = app.process().pid();

  // Two reloads of the page, then the start page: each crash is followed by a new web process.
  pid_t previous = 0;
  for (int crash = 1; crash <= 4; ++crash) {
    pid_t current = 0;
    ASSERT_TRUE(eventually(
        [&] {
          auto alive = web_processes_of(shell);
          current = alive.size() == 1 && alive[0] != previous ? alive[0] : 0;
          return current != 0;
        },
        20s))
        << "no new web process before crash " << crash << "\n"
        << app.process().stderr_text();
    // Killed once it is connected and the page shows: a web process killed in the middle of a
    // load may be replaced by WebKit itself, and that is not the budget this is about.
    ASSERT_TRUE(eventually([&] { return is_connected(current) && start_page_shows(*s_x, r); }, 20s))
        << "web process " << current << " never connected and painted";
    ::kill(current, SIGKILL);
    previous = current;
  }

  // The fourth crash within the minute: the shell stays up, says why, and starts nothing.
  EXPECT_TRUE(eventually(
      [&] {
        return app.process().stderr_text().find("not reloading it again") != std::string::npos;
      },
      10s))
      << app.process().stderr_text();
  EXPECT_FALSE(eventually([&] { return !web_processes_of(shell).empty(); }, 3s));
  EXPECT_TRUE(app.process().is_running());

  // The window says so over the stale page, with a button that tries again.
  const int button_column = r.x + r.width / 2 + 60;  // beside the button's text
  const rgb notice_button{0x12, 0x32, 0x27};
  int button_top = 0;
  ASSERT_TRUE(eventually(
      [&] {
        for (int y = r.y + r.height / 3; y < r.y + 2 * r.height / 3; ++y) {
          if (is_near(s_x->pixel_at(button_column, y), notice_button, 4)) {
            button_top = y;
            return true;
          }
        }
        return false;
      },
      10s))
      << "no notice in the window";
  s_x->save_screenshot(m_home.path() + "/stopped-page.png");
  s_x->click_at(button_column, button_top + 8);
  EXPECT_TRUE(eventually([&] { return !web_processes_of(shell).empty(); }, 20s))
      << "the button started nothing";
  // The start page is back (offline here): its retry button is wider than the notice's.
  EXPECT_TRUE(eventually(
      [&] {
        return s_x->longest_run(r.x + r.width / 2 - 150, r.y, r.y + r.height, notice_button, 4) >=
               30;
      },
      20s));
}

// The window shows the start page's background before any page has painted, so there is no flash
// of another colour; a page of another origin gets the engine's white again.
TEST_F(main_window_test, the_view_shows_the_start_page_colour_under_local_pages_only) {
  app_under_test app(*s_x, build_path("tests/gui/window/kasbelo_see_through"), m_home.path());
  const Window w = app.main_window();
  ASSERT_NE(w, 0u);
  const rect r = s_x->geometry_of(w);
  const int centre_x = r.x + r.width / 2, centre_y = r.y + r.height / 2;
  const rgb start_page{0xfa, 0xfa, 0xf3}, square{0x06, 0x28, 0x1e}, white{0xff, 0xff, 0xff};

  // From the first look at the mapped window until the page's square is drawn, the window shows
  // the start page's colour and nothing else.
  std::vector<rgb> before;
  ASSERT_TRUE(eventually(
      [&] {
        if (is_near(s_x->pixel_at(centre_x, centre_y), square, 4)) return true;
        before.push_back(s_x->pixel_at(centre_x, r.y + r.height / 5));
        return false;
      },
      20s))
      << app.process().stderr_text();
  const auto other = std::find_if(before.begin(), before.end(),
                                  [&](const rgb& seen) { return !is_near(seen, start_page, 2); });
  EXPECT_EQ(other, before.end()) << "the window showed " << other->r << "," << other->g << ","
                                 << other->b << " before the page";
  // The page leaves its background to the web view.
  EXPECT_TRUE(is_near(s_x->pixel_at(centre_x, r.y + r.height / 5), start_page, 2));

  s_x->click_at(centre_x, r.y + r.height / 5);
  EXPECT_TRUE(eventually(
      [&] {
        return is_near(s_x->pixel_at(centre_x, centre_y), white, 2) &&
               is_near(s_x->pixel_at(centre_x, r.y + r.height / 5), white, 2);
      },
      20s))
      << "about:blank is not white";
}

// A program that cannot go on says so in one window titled with its name in Arabic (the words
// are common/fatal_failure's, as on Windows), keeps the same line in kasbelo.log in its profile
// folder, and ends with 101 once the merchant presses the window's button.
TEST_F(main_window_test, a_build_without_a_main_window_entry_tells_why_then_exits_101) {
  app_under_test app(*s_x, build_path("tests/gui/window/kasbelo_without_main"), m_home.path());
  const auto told = s_x->wait_for_window("كاسبيلو", app.process().pid(), 20s);
  ASSERT_TRUE(told.has_value()) << "no window told the failure\n" << app.process().stderr_text();
  EXPECT_EQ(s_x->count_windows(app.process().pid()), 1);
  EXPECT_TRUE(app.process().is_running()) << "it ended before the merchant read why";

  child_process press({"xdotool", "windowactivate", "--sync", std::to_string(*told), "key",
                       "--clearmodifiers", "Return"},
                      {{"DISPLAY", s_x->display_name()}});
  press.wait(10s);
  auto status = app.process().wait(20s);
  ASSERT_TRUE(status.has_value()) << "the window's button did not end the program";
  EXPECT_EQ(*status, 101);
  EXPECT_NE(app.process().stderr_text().find("main window config missing"), std::string::npos)
      << app.process().stderr_text();
  EXPECT_EQ(s_x->count_windows(app.process().pid()), 0);

  const std::string log = read_file(m_home.path() + "/data/dz.kasbelo.store/kasbelo.log");
  EXPECT_NE(log.find("main window config missing | "), std::string::npos) << log;
  EXPECT_NE(log.find("تعذّر تشغيل محرّك عرض الصفحات."), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

}  // namespace
}  // namespace kasbelo::testing
