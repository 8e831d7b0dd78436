// SPDX-License-Identifier: MIT
// Real clicks in the real window: what stays, what goes to the default handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// The fixture's background: while it shows, the page has not been replaced.
constexpr rgb page_colour{0x33, 0x66, 0xcc};

// Link centres in page coordinates (see fixture/index.html).
constexpr int link_x = 170;
constexpr int whatsapp_y = 45, mail_y = 115, file_y = 185, popup_y = 255, blank_y = 325;

bool is_page_colour(rgb c) { return is_near(c, page_colour, 3); }

// The GDK and WebKit switches of this test's own environment plus `extra`, sorted as `sort` does
// in the C locale, one NAME=value per line.
std::string switches_in_this_environment(std::vector<std::string> extra) {
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("GDK_GL=") || text.starts_with("WEBKIT_")) extra.emplace_back(text);
  }
  std::sort(extra.begin(), extra.end());
  extra.erase(std::unique(extra.begin(), extra.end()), extra.end());
  std::string out;
  for (const auto& line : extra) out += line + "\n";
  return out;
}

class link_routing_window_test : public x_session_test {
 protected:
  void register_recorder() { register_link_recorder(m_home.path()); }
  std::string recorded_path() const { return m_home.path() + "/recorded.txt"; }
  std::string recorded() const { return read_file(recorded_path()); }
  // The GDK and WebKit switches in the environment of the last launch, as NAME=value lines.
  std::string recorded_environment_path() const { return m_home.path() + "/environment.txt"; }

  // Starts the fixture program and waits until its page shows.
  void start(const std::map<std::string, std::string>& extra_env = {}) {
    m_app = std::make_unique<app_under_test>(
        *s_x, build_path("tests/gui/links/kasbelo_links_fixture"), m_home.path(), extra_env);
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
    m_origin = s_x->geometry_of(m_window);
    ASSERT_TRUE(eventually([&] { return page_intact(); }, 20s)) << "the fixture page never showed";
    // The embedded map's frame is decided before anything is clicked.
    ASSERT_TRUE(eventually([&] { return frame_done(); }, 20s)) << "the map frame never finished";
  }
  bool frame_done() {
    return is_near(s_x->pixel_at(m_origin.x + 420, m_origin.y + 260), {0x00, 0xff, 0x00}, 3);
  }
  void click(int page_x, int page_y) { s_x->click_at(m_origin.x + page_x, m_origin.y + page_y); }
  bool page_intact() {
    return is_page_colour(
        s_x->pixel_at(m_origin.x + m_origin.width - 20, m_origin.y + m_origin.height - 20));
  }

  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
  rect m_origin;
};

TEST_F(link_routing_window_test, external_links_reach_the_default_handler_and_the_page_stays) {
  register_recorder();
  // A switch the user set is theirs and reaches the handler; those the shell sets do not.
  ASSERT_NO_FATAL_FAILURE(start({{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}));

  click(link_x, whatsapp_y);
  ASSERT_TRUE(eventually([&] { return !recorded().empty(); }, 10s))
      << m_app->process().stderr_text();
  click(link_x, mail_y);
  ASSERT_TRUE(eventually([&] { return recorded().find("mailto:") != std::string::npos; }, 10s));
  click(link_x, file_y);   // opens nothing
  click(link_x, blank_y);  // a pop-up for an outside host: handed over, no window
  ASSERT_TRUE(
      eventually([&] { return recorded().find("outside.example") != std::string::npos; }, 10s));

  // Exactly the serialized URLs, in order; nothing for the file link or the map frame.
  EXPECT_EQ(recorded(),
            "https://wa.me/213555000111?text=Salam%20Kasbelo#order-7\n"
            "mailto:support@kasbelo.dz?subject=Hello\n"
            "https://outside.example/page?x=1\n");
  EXPECT_TRUE(page_intact()) << "the fixture page was replaced";
  EXPECT_EQ(s_x->count_windows(m_app->process().pid()), 1);
  EXPECT_EQ(read_file(recorded_environment_path()),
            switches_in_this_environment({"WEBKIT_DISABLE_COMPOSITING_MODE=1"}));
  s_x->save_screenshot(m_home.path() + "/after-links.png");
}

TEST_F(link_routing_window_test, a_script_pop_up_of_the_blank_page_opens_a_window) {
  ASSERT_NO_FATAL_FAILURE(start());
  click(link_x, popup_y);
  EXPECT_TRUE(eventually([&] { return s_x->count_windows(m_app->process().pid()) == 2; }, 10s));
  EXPECT_TRUE(page_intact());
}

TEST_F(link_routing_window_test, without_any_handler_a_refused_link_changes_nothing) {
  ASSERT_NO_FATAL_FAILURE(start());  // no recorder: GIO finds no handler
  click(link_x, whatsapp_y);
  click(link_x, blank_y);
  // Watched for a while, the page stays, no error dialog or pop-up opens, the program runs on.
  EXPECT_FALSE(eventually(
      [&] {
        return !page_intact() || s_x->count_windows(m_app->process().pid()) != 1 ||
               !m_app->process().is_running();
      },
      2s));
}

}  // namespace
}  // namespace kasbelo::testing
