// SPDX-License-Identifier: MIT
// The browser keys around the store's pages (reload, find, history, full screen, print), and
// pop-ups at the size they ask for.
#include <gtest/gtest.h>

#include <filesystem>

#include "tls_store.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using store_keys_test = tls_store_test;

TEST_F(store_keys_test, browser_keys_reload_and_find_unless_the_page_takes_them) {
  ASSERT_NO_FATAL_FAILURE(start_store("keys"));
  auto app = start_app();
  Window w = app->main_window();
  ASSERT_NE(w, 0u);
  const rect r = m_x->geometry_of(w);
  const int left = 20, right = r.width - 20, top = 20, bottom = r.height - 20;
  const rgb grey{0x77, 0x77, 0x77}, teal{0x22, 0x88, 0xaa}, yellow{0xdd, 0xcc, 0x22},
      orange{0xcc, 0x77, 0x22};
  ASSERT_TRUE(
      eventually([&] { return shows(r, left, top, purple) && shows(r, right, top, grey); }, 30s))
      << app->process().stderr_text();
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the page has the keyboard

  press("ctrl+r");  // the page's own
  EXPECT_TRUE(eventually([&] { return shows(r, right, bottom, orange); }, 10s));
  EXPECT_TRUE(shows(r, left, top, purple)) << "reloaded a key the page took";

  // The window's zoom keys are off, as on Windows: Ctrl+plus changes nothing. The reload after
  // it shows the page as the key left it.
  press("ctrl+plus");
  press("F5");
  EXPECT_TRUE(eventually([&] { return shows(r, left, top, teal); }, 20s)) << "F5 did not reload";
  EXPECT_FALSE(shows(r, right, top, yellow)) << "zoomed with the zoom keys off";
  EXPECT_TRUE(shows(r, right, top, grey));

  press("ctrl+f");
  type("zebra");
  EXPECT_TRUE(eventually([&] { return shows(r, left, bottom, granted); }, 10s)) << "not found";
  press("Escape");
}

TEST_F(store_keys_test, history_full_screen_and_print_keys) {
  // GTK's CUPS printers are found over the system bus, which the test machine has not; it would
  // warn. Printing to a file is enough to show the dialog.
  std::filesystem::create_directories(m_home.path() + "/config/gtk-3.0");
  write_file(m_home.path() + "/config/gtk-3.0/settings.ini",
             "[Settings]\ngtk-print-backends=file\n");
  ASSERT_NO_FATAL_FAILURE(open_store_page("history"));
  auto& app = m_app;
  const Window w = m_window;
  const rect r = m_frame;
  const rgb teal{0x22, 0x88, 0xaa};
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the link to the second page
  ASSERT_TRUE(eventually([&] { return shows(r, 40, 40, teal); }, 20s));

  press("alt+Left");
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, purple); }, 20s)) << "Alt+Left: no back";
  press("alt+Right");
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, teal); }, 20s)) << "Alt+Right: no forward";

  press("F11");
  rect now;
  EXPECT_TRUE(eventually(
      [&] {
        now = m_x->geometry_of(w);
        return now.x == 0 && now.y == 0 && now.width == m_x->screen_width() &&
               now.height == m_x->screen_height();
      },
      10s))
      << "F11: " << now.width << " x " << now.height << " at " << now.x << "," << now.y;
  press("F11");
  EXPECT_TRUE(eventually(
      [&] {
        now = m_x->geometry_of(w);
        return now.width == r.width && now.height == r.height;
      },
      10s))
      << "F11 again: " << now.width << " x " << now.height;

  press("ctrl+p");
  EXPECT_TRUE(eventually(
      [&] { return m_x->count_windows(app->process().pid()) == 2 && dialog_has_the_keys(w); }, 20s))
      << "Ctrl+P: no print dialog\n"
      << app->process().stderr_text();
  press("Escape");
  EXPECT_TRUE(eventually([&] { return m_x->count_windows(app->process().pid()) == 1; }, 20s))
      << "the print dialog did not close";
  EXPECT_TRUE(shows(r, 40, 40, teal));
}

// Tills switch between Arabic and French all day: the browser keys are the same physical keys on
// each layout (raw key codes of a pc105 keyboard: Control_L 37, R 27, F 41, P 33, Escape 9).
TEST_F(store_keys_test, browser_keys_work_on_the_us_arabic_and_french_layouts) {
  std::filesystem::create_directories(m_home.path() + "/config/gtk-3.0");
  write_file(m_home.path() + "/config/gtk-3.0/settings.ini",
             "[Settings]\ngtk-print-backends=file\n");
  ASSERT_NO_FATAL_FAILURE(open_store_page("layouts"));
  const rect r = m_frame;
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the page has the keyboard
  const pid_t pid = m_app->process().pid();
  const rgb strip{0xee, 0x77, 0x11};
  const rgb loads[] = {purple, {0x22, 0x88, 0xaa}, granted, {0xcc, 0x77, 0x22}};
  int reloads = 0;
  for (const char* layout : {"us", "ara,us", "fr"}) {
    SCOPED_TRACE(layout);
    m_x->set_layout(layout);
    m_x->press_key_codes({37, 27});
    const rgb want = loads[(reloads + 1) % 4];
    EXPECT_TRUE(eventually([&] { return shows(r, 60, 60, want); }, 20s)) << "Ctrl+R: no reload";
    if (shows(r, 60, 60, want)) ++reloads;

    m_x->press_key_codes({37, 41});
    EXPECT_TRUE(eventually([&] { return !shows(r, r.width / 2, 4, strip); }, 10s))
        << "Ctrl+F: no find bar";
    m_x->press_key_codes({9});
    EXPECT_TRUE(eventually([&] { return shows(r, r.width / 2, 4, strip); }, 10s))
        << "Escape: the find bar stayed";

    m_x->press_key_codes({37, 33});
    EXPECT_TRUE(eventually(
        [&] { return m_x->count_windows(pid) == 2 && dialog_has_the_keys(m_window); }, 20s))
        << "Ctrl+P: no print dialog";
    m_x->press_key_codes({9});
    EXPECT_TRUE(eventually([&] { return m_x->count_windows(pid) == 1; }, 20s))
        << "the print dialog stayed";
  }
  m_x->set_layout("us");
}

// A receipt opens at its size, over the till (not in a corner of the screen).
TEST_F(store_keys_test, a_receipt_popup_opens_at_the_size_it_asked_for) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("popup"));
  auto& app = m_app;
  const rect r = m_frame;
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
  ASSERT_TRUE(eventually([&] { return m_x->count_windows(app->process().pid()) == 2; }, 20s))
      << app->process().stderr_text();
  auto popup = m_x->wait_for_window("store", app->process().pid(), 10s);
  ASSERT_TRUE(popup);
  rect p;
  EXPECT_TRUE(eventually(
      [&] {
        p = m_x->geometry_of(*popup);
        return p.width == 420 && p.height == 600;
      },
      10s))
      << p.width << " x " << p.height;
  EXPECT_NEAR(p.x + p.width / 2.0, r.x + r.width / 2.0, 40) << "at " << p.x << ", " << p.y;
  EXPECT_NEAR(p.y + p.height / 2.0, r.y + r.height / 2.0, 60) << "at " << p.x << ", " << p.y;
}

// A pop-up's title is its page's, cut short: it cannot pass for the program's window with a
// title that runs on for ever.
TEST_F(store_keys_test, a_popup_title_is_the_pages_cut_to_80_characters) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("popup-title"));
  const rect r = m_frame;
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
  ASSERT_TRUE(eventually([&] { return m_x->count_windows(m_app->process().pid()) == 2; }, 20s))
      << m_app->process().stderr_text();
  const std::string want =
      "Kasbelo \u2014 \u062a\u0633\u062c\u064a\u0644 "
      "\u0627\u0644\u062f\u062e\u0648\u0644" +
      std::string(58, 'A');
  EXPECT_TRUE(m_x->wait_for_window(want, m_app->process().pid(), 10s).has_value())
      << "no pop-up titled with the page's first 80 characters";
}

// window.print() opens the print dialog while a question shows above the page, and a handler that
// prints twice gets its dialogs one after the other.
TEST_F(store_keys_test, the_page_prints_beside_a_question_and_twice_in_one_handler) {
  std::filesystem::create_directories(m_home.path() + "/config/gtk-3.0");
  write_file(m_home.path() + "/config/gtk-3.0/settings.ini",
             "[Settings]\ngtk-print-backends=file\n");
  for (const char* page : {"print-asking", "two-prints"}) {
    SCOPED_TRACE(page);
    // A question at load pushes the page down: its purple shows at the bottom.
    ASSERT_NO_FATAL_FAILURE(start_store(page));
    m_app = start_app();
    const Window w = m_app->main_window();
    ASSERT_NE(w, 0u);
    m_frame = m_x->geometry_of(w);
    ASSERT_TRUE(eventually(
        [&] { return shows(m_frame, m_frame.width / 2, m_frame.height - 30, purple); }, 30s));
    const pid_t pid = m_app->process().pid();
    if (std::string(page) == "print-asking") {
      ASSERT_TRUE(eventually([&] { return allow_button_x(m_frame) >= 0; }, 20s)) << "no question";
    }
    m_x->click_at(m_frame.x + m_frame.width / 2, m_frame.y + m_frame.height / 2);
    for (int dialog = 0; dialog < (std::string(page) == "two-prints" ? 2 : 1); ++dialog) {
      EXPECT_TRUE(eventually([&] { return m_x->count_windows(pid) == 2; }, 20s))
          << "print dialog " << dialog + 1 << " did not open\n"
          << m_app->process().stderr_text();
      press("Escape");
      EXPECT_TRUE(eventually([&] { return m_x->count_windows(pid) == 1; }, 20s))
          << "print dialog " << dialog + 1 << " stayed";
    }
    m_app.reset();
    m_store.reset();
  }
}

}  // namespace
}  // namespace kasbelo::testing
