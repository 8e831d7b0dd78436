// SPDX-License-Identifier: MIT
// Real clicks in the real window: what stays, what goes to the default handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// The fixture's background: while it shows, the page has not been replaced.
constexpr rgb page_colour{0x33, 0x66, 0xcc};

// Link centres in page coordinates (see fixture/index.html).
constexpr int link_x = 170;
constexpr int whatsapp_y = 45, mail_y = 115, file_y = 185, popup_y = 255, blank_y = 325;
constexpr int zoom_y = 395, skype_y = 465, tel_y = 535;
// The square a whole scan into the page's field turns orange, the next one purple.
constexpr int scanned_x = 420, scanned_y = 320;
constexpr rgb orange{0xff, 0x88, 0x00}, purple{0x88, 0x00, 0xff};
// Our bars: their ground, the filled button's ink, the plain button's white.
constexpr rgb bar_ground{0xfa, 0xfa, 0xf3}, ink{0x12, 0x32, 0x27}, white{0xff, 0xff, 0xff};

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

  // A bar of ours above the page: its ground shows in its top padding, where the page's blue was.
  bool shows_a_bar() {
    return is_near(s_x->pixel_at(m_origin.x + m_origin.width / 2, m_origin.y + 13), bar_ground, 6);
  }
  // The filled button of a bar above the page ("open" in the question): a point inside it.
  std::optional<std::pair<int, int>> filled_button() {
    for (int x = m_origin.x; x < m_origin.x + m_origin.width; x += 3) {
      if (s_x->longest_run(x, m_origin.y, m_origin.y + 120, ink, 4) < 18) continue;
      for (int y = m_origin.y; y < m_origin.y + 120; ++y) {
        if (s_x->longest_run(x + 3, y, y + 18, ink, 4) >= 18) return std::pair{x + 6, y + 9};
      }
    }
    return std::nullopt;
  }
  // The plain button left of the filled one ("cancel"), on the same row.
  std::optional<std::pair<int, int>> plain_button_left_of(std::pair<int, int> filled) {
    const auto [x0, y] = filled;
    int x = x0;
    while (x > m_origin.x && s_x->longest_run(x, y - 8, y + 8, ink, 4) >= 14) --x;  // its fill
    for (; x > x0 - 300 && x > m_origin.x; --x) {
      if (s_x->longest_run(x, y - 8, y + 8, white, 4) >= 14) return std::pair{x - 8, y};
    }
    return std::nullopt;
  }
  // A scanner's 13 digits and Return, and whether the page's field took them whole.
  bool scan_reaches_the_field() {
    s_x->scan("5901234123457");
    const rgb want = ++m_scans % 2 ? orange : purple;
    return eventually(
        [&] {
          return is_near(
              s_x->pixel_at(m_origin.x + scanned_x, m_origin.y + scanned_y + bar_shift()), want, 6);
        },
        5s);
  }
  // How far a bar above pushed the page down (none once it went).
  int bar_shift() {
    if (!shows_a_bar()) return 0;
    for (int y = m_origin.y + 13; y < m_origin.y + 200; ++y) {
      if (is_page_colour(s_x->pixel_at(m_origin.x + m_origin.width - 20, y))) return y - m_origin.y;
    }
    return 0;
  }

  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
  rect m_origin;
  int m_scans = 0;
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

// A link to a kind of program the store does not usually send people to waits for the
// merchant's yes: "cancel" hands nothing over, "open" hands the link over once, and a scanner's
// keys reach the page's field after either button.
TEST_F(link_routing_window_test, another_kind_of_program_is_asked_about_first) {
  register_recorder();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(scan_reaches_the_field()) << "the field has no focus at first";

  click(link_x, zoom_y);
  std::optional<std::pair<int, int>> open;
  ASSERT_TRUE(eventually([&] { return (open = filled_button()).has_value(); }, 10s))
      << "no question came\n"
      << m_app->process().stderr_text();
  const auto cancel = plain_button_left_of(*open);
  ASSERT_TRUE(cancel.has_value()) << "the question has no second button";
  EXPECT_TRUE(scan_reaches_the_field()) << "the question took the keyboard";
  s_x->click_at(cancel->first, cancel->second);
  ASSERT_TRUE(eventually([&] { return !shows_a_bar(); }, 10s)) << "cancel left the question";
  EXPECT_TRUE(scan_reaches_the_field()) << "after cancel";

  click(link_x, zoom_y);
  ASSERT_TRUE(eventually([&] { return (open = filled_button()).has_value(); }, 10s));
  s_x->click_at(open->first, open->second);
  ASSERT_TRUE(eventually([&] { return !recorded().empty(); }, 10s)) << "open handed nothing over";
  EXPECT_TRUE(eventually([&] { return !shows_a_bar(); }, 10s)) << "open left the question";
  EXPECT_TRUE(scan_reaches_the_field()) << "after open";
  // Once, for the second click only: nothing for the cancelled one.
  EXPECT_EQ(recorded(), "zoommtg://zoom.us/join?confno=1\n");
  EXPECT_TRUE(page_intact());
  EXPECT_EQ(s_x->count_windows(m_app->process().pid()), 1);
}

// With no program for a link, the merchant is told above the page, which stays and keeps
// working; the strip goes by itself. As well for a phone link (handed over at once) as for
// another kind of program after "open".
TEST_F(link_routing_window_test, a_link_nothing_opens_is_told_then_the_word_goes) {
  ASSERT_NO_FATAL_FAILURE(start());  // no recorder: GIO finds no handler
  for (const int link_y : {tel_y, skype_y}) {
    SCOPED_TRACE(link_y == tel_y ? "tel:" : "skype:");
    click(link_x, link_y);
    if (link_y == skype_y) {
      std::optional<std::pair<int, int>> open;
      ASSERT_TRUE(eventually([&] { return (open = filled_button()).has_value(); }, 10s))
          << "no question came";
      s_x->click_at(open->first, open->second);
      // The question goes before the strip comes: wait for the strip with no button.
      ASSERT_TRUE(eventually([&] { return !filled_button(); }, 10s));
    }
    ASSERT_TRUE(eventually([&] { return shows_a_bar(); }, 10s)) << "nothing was said\n"
                                                                << m_app->process().stderr_text();
    EXPECT_FALSE(filled_button().has_value()) << "the strip asks something";
    EXPECT_TRUE(scan_reaches_the_field()) << "the page waits under the strip";
    EXPECT_TRUE(eventually([&] { return !shows_a_bar(); }, 10s)) << "the strip stayed";
    // The view grows back when the strip goes; WebKit paints the page into it a moment later.
    EXPECT_TRUE(eventually([&] { return page_intact(); }, 5s));
    EXPECT_TRUE(m_app->process().is_running());
  }
  EXPECT_NE(m_app->process().stderr_text().find("cannot open tel:+213555000111"),
            std::string::npos);
}

}  // namespace
}  // namespace kasbelo::testing
