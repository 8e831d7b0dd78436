// SPDX-License-Identifier: MIT
// What a close and a page cannot take from the merchant: a sale behind the page's guard survives
// every way of closing until the merchant says leave, a running download is finished or
// cancelled by choice, a hung page gets one notice and F5 brings it back, and the page's dialogs
// are ours and can be stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr rgb purple{0x88, 0x44, 0xaa}, green{0x22, 0xaa, 0x44}, red{0xcc, 0x22, 0x22};
constexpr rgb ink{0x12, 0x32, 0x27}, notice_paper{0xfa, 0xfa, 0xf3};
// The window titles of our questions (user_texts.h).
const std::string leave_title = "أتغادر هذه الصفحة؟";
const std::string downloads_title = "تنزيل جارٍ — أأغلق وأُلغِ التنزيل؟";
const std::string page_says = "رسالة من الصفحة";
const std::string page_asks = "سؤال من الصفحة";

class leaving_window_test : public private_network_test {
 protected:
  // Runs the program on the store's page `kind` (leaving_store.py) and waits for its purple.
  void start(const std::string& kind) {
    m_app = start_in_private_network(FIXTURE_DIR "/leaving_store.py", kind + ":" + release_file(),
                                     "tests/gui/leaving/kasbelo_leaving_fixture");
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
    m_frame = s_x->geometry_of(m_window);
    ASSERT_TRUE(eventually([&] { return page_shows(purple); }, 30s))
        << m_app->process().stderr_text();
  }

  std::string release_file() const { return m_home.path() + "/release"; }
  std::size_t page_loads() const {
    const std::string log = read_file(release_file() + ".log");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  bool page_shows(rgb colour) {
    return is_near(s_x->pixel_at(m_frame.x + 40, m_frame.y + 40), colour, 6);
  }
  void click_page(int dy) { s_x->click_at(m_frame.x + m_frame.width / 2, m_frame.y + dy); }
  void press(const std::string& keys) {
    child_process p({"xdotool", "key", "--clearmodifiers", keys},
                    {{"DISPLAY", s_x->display_name()}});
    p.wait(10s);
  }
  int windows() { return s_x->count_windows(m_app->process().pid()); }
  std::optional<Window> question(const std::string& title) {
    return s_x->wait_for_window(title, m_app->process().pid(), 10s);
  }
  // The left edge and the middle row of the filled button of the question `w` (the one that
  // acts).
  std::optional<std::pair<int, int>> action_button(Window w) {
    const rect r = s_x->geometry_of(w);
    for (int x = r.x; x < r.x + r.width; x += 2) {
      if (s_x->longest_run(x, r.y, r.y + r.height, ink, 6) < 14) continue;
      int top = r.y;
      while (top < r.y + r.height && !is_near(s_x->pixel_at(x + 4, top), ink, 6)) ++top;
      int bottom = top;
      while (bottom < r.y + r.height && is_near(s_x->pixel_at(x + 4, bottom), ink, 6)) ++bottom;
      return std::pair{x, (top + bottom) / 2};
    }
    return std::nullopt;
  }
  void press_action(Window w) {
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(eventually([&] { return (button = action_button(w)).has_value(); }, 5s))
        << "the question shows no filled button";
    s_x->click_at(button->first + 8, button->second);
  }

  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
  rect m_frame;
};

TEST_F(leaving_window_test, a_sale_survives_every_close_until_the_merchant_leaves) {
  ASSERT_NO_FATAL_FAILURE(start("sale"));
  click_page(m_frame.height / 2);  // the sale starts: the page guards it
  ASSERT_TRUE(eventually([&] { return page_shows(green); }, 10s));

  // The window manager's close, Alt+F4 and the title bar's close box: each asks, and staying
  // (Return, Escape, the question's own close) keeps the sale.
  const std::vector<std::pair<std::string, std::function<void()>>> closes{
      {"the window manager's close", [&] { s_x->close_window(m_window); }},
      {"Alt+F4", [&] { press("alt+F4"); }},
      {"the close box", [&] { s_x->click_at(m_frame.x + m_frame.width - 10, m_frame.y - 10); }},
  };
  const std::vector<std::string> stays{"Return", "Escape", "Return"};
  for (std::size_t i = 0; i < closes.size(); ++i) {
    SCOPED_TRACE(closes[i].first);
    closes[i].second();
    auto asked = question(leave_title);
    ASSERT_TRUE(asked) << "closed without a question\n" << m_app->process().stderr_text();
    press(stays[i]);
    ASSERT_TRUE(eventually([&] { return windows() == 1; }, 10s));
    EXPECT_TRUE(m_app->process().is_running());
    EXPECT_TRUE(page_shows(green)) << "the sale is gone";
    // The keys go back to the window once the question went (the next close is a key).
    ASSERT_TRUE(eventually([&] { return s_x->active_window() == m_window; }, 10s))
        << "active window: " << s_x->active_window();
  }

  s_x->close_window(m_window);
  auto asked = question(leave_title);
  ASSERT_TRUE(asked);
  press_action(*asked);  // leave
  EXPECT_EQ(m_app->process().wait(10s), 0);
}

TEST_F(leaving_window_test, a_download_running_at_close_is_finished_when_the_merchant_waits) {
  const fs::path downloads = fs::path(m_home.path()) / "Downloads";
  ASSERT_NO_FATAL_FAILURE(start("download"));
  click_page(m_frame.height / 2);
  auto partial = [&] {
    std::error_code none;
    for (const auto& e : fs::directory_iterator(downloads, none)) {
      if (e.path().extension() == ".part") return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually(partial, 20s)) << m_app->process().stderr_text();

  s_x->close_window(m_window);
  auto asked = question(downloads_title);
  ASSERT_TRUE(asked) << "closed with a download running\n" << m_app->process().stderr_text();
  press("Return");  // wait
  ASSERT_TRUE(eventually([&] { return windows() == 1; }, 10s));
  EXPECT_TRUE(m_app->process().is_running());

  // The download ends: the window closes by itself, with the whole file kept.
  write_file(release_file(), "");
  EXPECT_EQ(m_app->process().wait(20s), 0) << m_app->process().stderr_text();
  EXPECT_EQ(read_file((downloads / "report.csv").string()).size(), 4000u);
  EXPECT_FALSE(partial());
}

TEST_F(leaving_window_test, a_download_running_at_close_is_cancelled_when_the_merchant_chooses) {
  const fs::path downloads = fs::path(m_home.path()) / "Downloads";
  ASSERT_NO_FATAL_FAILURE(start("download"));
  click_page(m_frame.height / 2);
  ASSERT_TRUE(eventually([&] { return fs::exists(downloads) && !fs::is_empty(downloads); }, 20s));

  press("alt+F4");
  auto asked = question(downloads_title);
  ASSERT_TRUE(asked) << m_app->process().stderr_text();
  press_action(*asked);  // close anyway
  EXPECT_EQ(m_app->process().wait(10s), 0) << m_app->process().stderr_text();
  EXPECT_TRUE(fs::is_empty(downloads)) << "a cancelled download left a file";
}

TEST_F(leaving_window_test, a_hung_page_gets_one_notice_and_f5_loads_it_again) {
  ASSERT_NO_FATAL_FAILURE(start("hang"));
  click_page(m_frame.height / 4);  // hangs for good
  // A scanner's keys go to the page, as a merchant's would: WebKit finds it does not answer.
  ASSERT_TRUE(eventually(
      [&] {
        press("1");
        return page_shows(notice_paper);
      },
      10s))
      << "no notice over the hung page\n"
      << m_app->process().stderr_text();

  press("F5");
  EXPECT_TRUE(eventually([&] { return page_loads() == 2 && page_shows(purple); }, 10s))
      << "F5 did not load the page again\n"
      << m_app->process().stderr_text();
  EXPECT_TRUE(m_app->process().is_running());
}

TEST_F(leaving_window_test, the_notice_goes_by_itself_when_the_page_answers_again) {
  ASSERT_NO_FATAL_FAILURE(start("hang"));
  click_page(m_frame.height * 3 / 4);  // hangs for 8 s
  ASSERT_TRUE(eventually(
      [&] {
        press("1");
        return page_shows(notice_paper);
      },
      10s))
      << m_app->process().stderr_text();
  EXPECT_TRUE(eventually([&] { return page_shows(green); }, 20s))
      << "the notice stayed over a page that answers\n"
      << m_app->process().stderr_text();
  EXPECT_EQ(page_loads(), 1u) << "reloaded by itself";
}

// A pop-up of the store's that hangs gets the notice over it, as `main` does. WebKit runs a
// pop-up in the process of the page that opened it, so ending the pop-up's hung page ends main's
// too: main then comes back by itself and its till takes a scan whole.
TEST_F(leaving_window_test, a_hung_pop_up_gets_the_notice_and_main_comes_back_whole) {
  ASSERT_NO_FATAL_FAILURE(start("popup"));
  click_page(m_frame.height / 2);
  const auto popup = s_x->wait_for_window("busy", m_app->process().pid(), 20s);
  ASSERT_TRUE(popup) << "no pop-up\n" << m_app->process().stderr_text();
  const rect p = s_x->geometry_of(*popup);
  auto popup_shows = [&](rgb colour) {
    return is_near(s_x->pixel_at(p.x + 40, p.y + 40), colour, 6);
  };
  auto popup_loads = [&] {
    const std::string log = read_file(release_file() + ".popups");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  };
  // Hangs the pop-up's page and presses keys in it until the notice covers it.
  auto hang_popup = [&] {
    ASSERT_TRUE(eventually([&] { return popup_shows(purple); }, 20s));
    s_x->click_at(p.x + p.width / 2, p.y + p.height / 2);
    EXPECT_TRUE(eventually(
        [&] {
          press("1");
          return popup_shows(notice_paper);
        },
        10s))
        << "no notice over the hung pop-up\n"
        << m_app->process().stderr_text();
  };
  // The notice's two buttons in the pop-up, right to left: reload filled, wait outlined.
  auto notice_button = [&](bool filled) -> std::optional<std::pair<int, int>> {
    for (int x = p.x; x < p.x + p.width; x += 2) {
      if (s_x->longest_run(x, p.y, p.y + p.height, ink, 6) < 14) continue;
      int top = p.y;
      while (top < p.y + p.height && !is_near(s_x->pixel_at(x, top), ink, 6)) ++top;
      int bottom = top;
      while (bottom < p.y + p.height && is_near(s_x->pixel_at(x, bottom), ink, 6)) ++bottom;
      const int middle = (top + bottom) / 2;
      if (is_near(s_x->pixel_at(x + 8, middle), ink, 6) == filled) return std::pair{x, middle};
    }
    return std::nullopt;
  };
  auto press_notice_button = [&](bool filled) {
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(eventually([&] { return (button = notice_button(filled)).has_value(); }, 5s))
        << "the notice shows no such button";
    s_x->click_at(button->first + 10, button->second);
  };

  ASSERT_NO_FATAL_FAILURE(hang_popup());
  EXPECT_EQ(s_x->count_windows(m_app->process().pid()), 2) << "the pop-up went";

  // "Wait": the notice goes and the pop-up keeps its page; this hang brings no other notice.
  ASSERT_NO_FATAL_FAILURE(press_notice_button(false));
  EXPECT_TRUE(eventually([&] { return !popup_shows(notice_paper); }, 10s));
  s_x->click_at(p.x + p.width / 2, p.y + p.height / 2);
  for (int i = 0; i < 20; ++i) press("1");
  EXPECT_FALSE(popup_shows(notice_paper)) << "a second notice for one hang";
  EXPECT_EQ(popup_loads(), 1u) << "the pop-up was reloaded without the merchant";

  // F5 in the hung pop-up loads it again; a new hang's "reload the page" does too.
  press("F5");
  EXPECT_TRUE(eventually([&] { return popup_loads() == 2 && popup_shows(purple); }, 10s))
      << "F5 did not load the pop-up again\n"
      << m_app->process().stderr_text();
  ASSERT_NO_FATAL_FAILURE(hang_popup());
  ASSERT_NO_FATAL_FAILURE(press_notice_button(true));
  EXPECT_TRUE(eventually([&] { return popup_loads() == 3 && popup_shows(purple); }, 10s))
      << "the notice's reload did not load the pop-up again\n"
      << m_app->process().stderr_text();

  // main's page, ended with the pop-up's, is back and takes a scan whole.
  ASSERT_TRUE(eventually([&] { return page_shows(purple); }, 20s))
      << "main's page did not come back\n"
      << m_app->process().stderr_text();
  s_x->click_at(m_frame.x + 100, m_frame.y + 210);  // the field
  s_x->scan("5901234123457");
  EXPECT_TRUE(eventually([&] { return page_shows(green); }, 10s))
      << "the scan in main did not arrive whole\n"
      << m_app->process().stderr_text();
  EXPECT_TRUE(m_app->process().is_running());
}

TEST_F(leaving_window_test, page_dialogs_are_ours_and_the_merchant_can_stop_them) {
  ASSERT_NO_FATAL_FAILURE(start("dialogs"));
  click_page(m_frame.height / 2);
  // The first two are answered with Return; the third offers to stop the page's dialogs.
  Window last = 0;
  for (int shown = 1; shown <= 2; ++shown) {
    std::optional<Window> dialog;
    ASSERT_TRUE(eventually(
        [&] {
          dialog = s_x->wait_for_window(page_says, m_app->process().pid(), 100ms);
          return dialog && *dialog != last;
        },
        10s))
        << "dialog " << shown << " is not ours\n"
        << m_app->process().stderr_text();
    last = *dialog;
    press("Return");
  }
  std::optional<Window> third;
  ASSERT_TRUE(eventually(
      [&] {
        third = s_x->wait_for_window(page_says, m_app->process().pid(), 100ms);
        return third && *third != last;
      },
      10s));
  // Its stop button is left of "OK" (right to left, after it).
  std::optional<std::pair<int, int>> ok;
  ASSERT_TRUE(eventually([&] { return (ok = action_button(*third)).has_value(); }, 5s));
  s_x->click_at(ok->first - 30, ok->second);
  EXPECT_TRUE(eventually([&] { return page_shows(green); }, 10s)) << "the page's dialogs went on\n"
                                                                  << m_app->process().stderr_text();
  EXPECT_EQ(windows(), 1);
}

TEST_F(leaving_window_test, a_confirm_answered_no_is_no) {
  ASSERT_NO_FATAL_FAILURE(start("confirm"));
  click_page(m_frame.height / 2);
  ASSERT_TRUE(question(page_asks)) << m_app->process().stderr_text();
  press("Escape");
  EXPECT_TRUE(eventually([&] { return page_shows(red); }, 10s));
}

}  // namespace
}  // namespace kasbelo::testing
