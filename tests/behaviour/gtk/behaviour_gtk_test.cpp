// SPDX-License-Identifier: MIT
// One row of behaviours.json played by the real GTK program in a real window under Xvfb and
// openbox: the row's store (behaviour_store.py) runs beside the program in a private network,
// links go to the recorder of hand-offs, and what shows is held against what the row expects of
// this backend. ctest runs one process per row (KASBELO_BEHAVIOUR_ROW names it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app_under_test.h"
#include "behaviour_table.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

constexpr rgb store_colour{0x88, 0x44, 0xaa};  // test_server.py's STORE_PURPLE
constexpr int action_x = 170, action_y = 45;   // the store's button (behaviour_store.py)

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class behaviour : public private_network_test {};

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
  auto app = start_in_private_network(BEHAVIOUR_STORE, log + "|" + action.dump(),
                                      "tests/behaviour/gtk/kasbelo_behaviour_fixture");
  const Window window = app->main_window();
  ASSERT_NE(window, 0u);
  const rect frame = s_x->geometry_of(window);
  const auto page_colour = [&] {
    return s_x->pixel_at(frame.x + frame.width - 20, frame.y + frame.height - 20);
  };
  const auto windows = [&] { return s_x->count_windows(app->process().pid()); };
  const auto starts = [&] { return lines_of(read_file(log)).size(); };
  ASSERT_TRUE(eventually([&] { return is_near(page_colour(), store_colour, 3); }, 30s))
      << "the store page never showed\n"
      << app->process().stderr_text();
  ASSERT_EQ(starts(), 1u);

  if (row->does.kind == "close") {
    s_x->close_window(window);
    EXPECT_EQ(app->process().wait(20s), row->expected.exit_status) << app->process().stderr_text();
    EXPECT_EQ(read_file(recorded), "");
    return;
  }
  if (row->does.clicked) s_x->click_at(frame.x + action_x, frame.y + action_y);

  const auto& want = row->expected;
  const auto settled = [&] {
    return lines_of(read_file(recorded)) == want.hand_offs && windows() == 1 + want.pop_ups &&
           (want.page != "start_page" || starts() == 2);
  };
  EXPECT_TRUE(eventually(settled, 10s)) << "hand-offs:\n"
                                        << read_file(recorded) << "windows: " << windows()
                                        << "\nstart page shown " << starts() << " times\n"
                                        << app->process().stderr_text();
  // Watched for a while, nothing more comes.
  EXPECT_FALSE(eventually([&] { return !settled(); }, 2s))
      << "hand-offs:\n"
      << read_file(recorded) << "windows: " << windows() << "\nstart page shown " << starts()
      << " times";
  if (want.page == "stays") {
    EXPECT_TRUE(is_near(page_colour(), store_colour, 3)) << "the store page was replaced";
  }
  EXPECT_TRUE(app->process().is_running());
}

}  // namespace
}  // namespace kasbelo::testing
