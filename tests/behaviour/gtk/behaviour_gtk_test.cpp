// SPDX-License-Identifier: MIT
// One row of behaviours.json played by the real GTK program in a real window under Xvfb and
// openbox: the row's store (behaviour_store.py) runs beside the program in a private network,
// links go to the recorder of hand-offs, and what shows is held against what the row expects of
// this backend. ctest runs one process per row (KASBELO_BEHAVIOUR_ROW names it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "app_under_test.h"
#include "behaviour_table.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr rgb store_colour{0x88, 0x44, 0xaa};  // test_server.py's STORE_PURPLE
// The notice over the page (gtk/notice.cpp): its background and its retry button.
constexpr rgb notice_colour{0xfa, 0xfa, 0xf3}, notice_button{0x12, 0x32, 0x27};
constexpr int action_x = 170, action_y = 45;  // the store's button (behaviour_store.py)

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The title of our question before a guarded page is left (user_texts.h).
const std::string leave_title = "أتغادر هذه الصفحة؟";
constexpr rgb ink{0x12, 0x32, 0x27};  // the filled button of a question

class behaviour : public private_network_test {
 protected:
  void press(const std::string& keys) {
    child_process p({"xdotool", "key", "--clearmodifiers", keys},
                    {{"DISPLAY", s_x->display_name()}});
    p.wait(10s);
  }
  // Presses the filled button of the question `w` (the one that acts: leave).
  void press_action(Window w) {
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(eventually(
        [&] {
          const rect r = s_x->geometry_of(w);
          for (int x = r.x; x < r.x + r.width; x += 2) {
            if (s_x->longest_run(x, r.y, r.y + r.height, ink, 6) < 14) continue;
            int top = r.y;
            while (top < r.y + r.height && !is_near(s_x->pixel_at(x + 4, top), ink, 6)) ++top;
            int bottom = top;
            while (bottom < r.y + r.height && is_near(s_x->pixel_at(x + 4, bottom), ink, 6)) {
              ++bottom;
            }
            button = std::pair{x + 8, (top + bottom) / 2};
            return true;
          }
          return false;
        },
        5s))
        << "the question shows no filled button";
    s_x->click_at(button->first, button->second);
  }

  // A window_call row: what the start page's calls got, then what the display shows of the window
  // once the merchant and a second copy have done what the row says.
  void window_calls(const kasbelo::behaviour::row& row, app_under_test& app, const std::string& log,
                    const std::string& program) {
    const auto& want = row.expected;
    std::string answers;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& line : lines_of(read_file(log))) {
            if (line.starts_with("answers ")) answers = line.substr(8);
          }
          return !answers.empty();
        },
        30s))
        << "the start page never told what its calls got\n"
        << app.process().stderr_text();
    EXPECT_EQ(nlohmann::json::parse(answers, nullptr, false), nlohmann::json(want.answers))
        << answers;

    const pid_t pid = app.process().pid();
    std::optional<Window> window;
    if (want.window.shown.value_or(true)) {
      window = s_x->wait_for_window("Kasbelo", pid, 30s);
      ASSERT_TRUE(window) << "the window never showed\n" << app.process().stderr_text();
    }
    if (row.does.merchant == "minimize") {
      ASSERT_TRUE(window);
      s_x->minimize(*window);
      ASSERT_TRUE(eventually([&] { return s_x->is_minimized(*window); }, 10s));
    }
    if (row.does.second_copy) {
      // It hands its launch to the running copy (which brings its window back) and ends.
      app_under_test second(*s_x, build_path(program), m_home.path());
      EXPECT_EQ(second.process().wait(9s), 0) << second.process().stderr_text();
    }
    const auto& look = want.window;
    const auto looks_right = [&] {
      if (!window) return s_x->count_windows(pid) == 0;
      return (!look.minimized || s_x->is_minimized(*window) == *look.minimized) &&
             (!look.maximized || s_x->is_maximized(*window) == *look.maximized) &&
             (!look.focused || (s_x->active_window() == *window) == *look.focused) &&
             (!look.offers_maximize || s_x->offers_maximize(*window) == *look.offers_maximize);
    };
    const auto seen = [&] {
      std::ostringstream out;
      out << "windows: " << s_x->count_windows(pid);
      if (window) {
        out << "\nminimized: " << s_x->is_minimized(*window)
            << "\nmaximized: " << s_x->is_maximized(*window)
            << "\nfocused: " << (s_x->active_window() == *window)
            << "\noffers maximize: " << s_x->offers_maximize(*window);
      }
      out << "\n" << app.process().stderr_text();
      return out.str();
    };
    EXPECT_TRUE(eventually(looks_right, 10s)) << seen();
    // Watched for a while, it stays so.
    EXPECT_FALSE(eventually([&] { return !looks_right(); }, 2s)) << seen();
    EXPECT_TRUE(app.process().is_running());
  }
};

TEST_F(behaviour, gtk) {
  const char* name = std::getenv("KASBELO_BEHAVIOUR_ROW");
  ASSERT_NE(name, nullptr) << "KASBELO_BEHAVIOUR_ROW names the row";
  const auto table = kasbelo::behaviour::read_table(KASBELO_BEHAVIOUR_TABLE);
  const auto row = kasbelo::behaviour::find_row(table, name, "gtk");
  ASSERT_TRUE(row) << "no row " << name << " in " << KASBELO_BEHAVIOUR_TABLE;
  // WebKitGTK has no question of its own before another program is launched.
  ASSERT_FALSE(row->expected.runtime_asks)
      << "the table expects a question of the engine's own, which WebKitGTK never asks";

  register_link_recorder(m_home.path());
  const std::string log = m_home.path() + "/store.log", recorded = m_home.path() + "/recorded.txt";
  nlohmann::json action;
  for (const auto& entry : table["behaviours"]) {
    if (entry["name"] == name) action = entry["action"];
  }
  // The fixture itself, or its build with the row's window switches off (CMakeLists.txt).
  const char* program = std::getenv("KASBELO_BEHAVIOUR_PROGRAM");
  ASSERT_NE(program, nullptr) << "KASBELO_BEHAVIOUR_PROGRAM names the program";
  auto app = start_in_private_network(BEHAVIOUR_STORE, log + "|" + action.dump(), program);
  if (row->does.kind == "window_call") {
    window_calls(*row, *app, log, program);
    return;
  }
  const Window window = app->main_window();
  ASSERT_NE(window, 0u);
  const rect frame = s_x->geometry_of(window);
  const auto page_colour = [&] {
    // Away from the bars at the view's edges (a download's, at the bottom).
    return s_x->pixel_at(frame.x + frame.width - 20, frame.y + frame.height / 2);
  };
  const auto windows = [&] { return s_x->count_windows(app->process().pid()); };
  const auto visits = [&](const std::string& what) {
    const auto lines = lines_of(read_file(log));
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), what));
  };
  const auto starts = [&] { return visits("start"); };
  // A page that sends the window on by its own script may never be painted.
  ASSERT_TRUE(eventually(
      [&] {
        return is_near(page_colour(), store_colour, 3) ||
               (!row->does.clicked && visits("store") == 1);
      },
      30s))
      << "the store page never showed\n"
      << app->process().stderr_text();
  ASSERT_EQ(starts(), 1u);

  if (row->does.clicked) s_x->click_at(frame.x + action_x, frame.y + action_y);
  if (row->does.kind == "close") {
    ASSERT_TRUE(eventually([&] { return windows() == 1 + row->expected.pop_ups; }, 10s))
        << "windows: " << windows();
    s_x->close_window(window);
    // Without a question the close goes on (and the program's end below says so).
    std::optional<Window> question;
    if (row->expected.asks_to_leave) {
      question = s_x->wait_for_window(leave_title, app->process().pid(), 10s);
      ASSERT_TRUE(question) << "no question before leaving\n" << app->process().stderr_text();
    }
    if (question && row->does.guard == "stay") press("Escape");
    if (question && row->does.guard == "leave") press_action(*question);
    if (row->expected.exit_status) {
      EXPECT_EQ(app->process().wait(20s), row->expected.exit_status)
          << app->process().stderr_text();
    } else {
      // The question has gone and the window is still there.
      EXPECT_TRUE(eventually([&] { return windows() == 1; }, 10s)) << "windows: " << windows();
      EXPECT_FALSE(eventually([&] { return !app->process().is_running(); }, 2s));
    }
    EXPECT_EQ(read_file(recorded), "");
    return;
  }

  const auto& want = row->expected;
  const auto shows_notice = [&] { return is_near(page_colour(), notice_colour, 3); };
  const auto page_is = [&](const std::string& page, std::size_t start_pages) {
    if (page == "start_page") return starts() == start_pages + 1;
    if (page == "notice") return starts() == start_pages && shows_notice();
    return starts() == start_pages && !shows_notice();
  };
  const auto settled = [&] {
    return lines_of(read_file(recorded)) == want.hand_offs && windows() == 1 + want.pop_ups &&
           page_is(want.page, 1) &&
           (want.channel.empty() || visits("channel " + row->does.caller + " " + want.channel));
  };
  const auto seen = [&] {
    std::ostringstream out;
    out << "hand-offs:\n"
        << read_file(recorded) << "windows: " << windows() << "\nstart page shown " << starts()
        << " times\nnotice: " << shows_notice() << "\nstore's log:\n"
        << read_file(log) << app->process().stderr_text();
    return out.str();
  };
  EXPECT_TRUE(eventually(settled, 10s)) << seen();
  // Watched for a while, nothing more comes that lasts. Under load the blank page the notice
  // holds the view on can draw over the notice for a frame, which then shows again: a flicker,
  // not a change of what the merchant is shown.
  bool unsettled = false;
  auto unsettled_since = std::chrono::steady_clock::now();
  const auto unsettled_for_a_while = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (settled()) return unsettled = false;
    if (!std::exchange(unsettled, true)) unsettled_since = now;
    return now - unsettled_since >= 150ms;
  };
  EXPECT_FALSE(eventually(unsettled_for_a_while, 2s)) << seen();
  if (want.page == "stays") {
    EXPECT_TRUE(is_near(page_colour(), store_colour, 3)) << "the store page was replaced";
  }
  if (!want.after_retry.empty()) {
    // The notice's retry button: beside its text, in the middle third of the window, filled for
    // 16 rows (the title's anti-aliased edges come near its colour too).
    const int column = frame.x + frame.width / 2 + 60;
    const auto filled = [&](int y) {
      for (int dy = 0; dy < 16; dy += 3) {
        if (!is_near(s_x->pixel_at(column, y + dy), notice_button, 4)) return false;
      }
      return true;
    };
    int button = 0;
    for (int y = frame.y + frame.height / 3; !button && y < frame.y + 2 * frame.height / 3; ++y) {
      if (filled(y)) button = y;
    }
    ASSERT_NE(button, 0) << "no retry button on the notice\n" << seen();
    s_x->click_at(column, button + 8);
    EXPECT_TRUE(eventually(
        [&] { return page_is(want.after_retry, 1) && is_near(page_colour(), store_colour, 3); },
        10s))
        << "the retry did not bring the store back\n"
        << seen();
  }
  EXPECT_TRUE(app->process().is_running());
}

}  // namespace
}  // namespace kasbelo::testing
