// SPDX-License-Identifier: MIT
// The permission questions of the store's pages: asked in a bar above the page, answered by the
// merchant, kept when the merchant says so; never holding the page; none for other origins.
#include <gtest/gtest.h>

#include "tls_store.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using store_permission_test = tls_store_test;

TEST_F(store_permission_test, the_store_asks_for_a_permission_and_the_answer_is_kept) {
  ASSERT_NO_FATAL_FAILURE(start_store("permission"));
  for (const bool allow : {true, false}) {
    SCOPED_TRACE(allow ? "allowed" : "refused");
    temp_dir home;
    {
      auto app = start_app(home.path());
      Window w = app->main_window();
      ASSERT_NE(w, 0u);
      const rect r = m_x->geometry_of(w);
      ASSERT_TRUE(eventually([&] { return shows(r, r.width / 2, r.height - 30, purple); }, 30s));
      m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
      int x = -1;
      const bool asked = eventually([&] { return (x = allow_button_x(r)) >= 0; }, 30s);
      ASSERT_TRUE(asked) << "no question\n" << app->process().stderr_text();
      EXPECT_TRUE(shows(r, r.width / 2, r.height - 30, purple)) << "answered without the user";
      const std::vector<int> ys = run_middles(x + 2, r.y, r.y + 120, ink, 18);
      ASSERT_FALSE(ys.empty());
      // "Deny" is the white button beside it, towards the left.
      const int deny = [&] {
        for (int dx = 4; dx < 200; dx += 2) {
          if (m_x->longest_run(x - dx, ys[0] - 8, ys[0] + 8, white, 4) >= 14) return x - dx;
        }
        return -1;
      }();
      ASSERT_GE(deny, 0) << "no deny button";
      // Remembering is the merchant's explicit choice: tick it.
      const int remember = remember_box_x(deny, ys[0]);
      ASSERT_GE(remember, 0) << "no remember box";
      m_x->click_at(remember, ys[0]);
      m_x->click_at(allow ? x + 8 : deny - 8, ys[0]);
      EXPECT_TRUE(eventually(
          [&] { return shows(r, r.width / 2, r.height - 30, allow ? granted : refused); }, 20s))
          << "the page did not get the answer\n"
          << app->process().stderr_text();
      EXPECT_EQ(allow_button_x(r), -1) << "the question stayed";
      m_x->close_window(w);
      EXPECT_EQ(app->process().wait(20s), 0);
    }
    // The next run knows the answer and asks nothing.
    auto app = start_app(home.path());
    Window w = app->main_window();
    ASSERT_NE(w, 0u);
    const rect r = m_x->geometry_of(w);
    if (!allow) {
      // Whether or not WebKit shows a remembered refusal at load, asking again gets no question.
      ASSERT_TRUE(eventually([&] { return shows(r, r.width / 2, r.height - 30, purple); }, 30s));
      m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
    }
    EXPECT_TRUE(eventually(
        [&] { return shows(r, r.width / 2, r.height - 30, allow ? granted : refused); }, 30s))
        << app->process().stderr_text();
    EXPECT_EQ(allow_button_x(r), -1) << "asked again";
    // The page's permission query says the same as the remembered answer.
    EXPECT_TRUE(eventually([&] { return shows(r, 20, 20, allow ? granted : refused); }, 10s))
        << "navigator.permissions.query disagrees";
    if (!allow) continue;

    // The page's context menu forgets the site's answers: the query says "prompt" again, and
    // the next run asks. WebKit keeps the page's notification grant until its process ends, so
    // a bar offers the restart, after which the page has no grant at all.
    // The menu ends with the site's reset, then printing the page.
    ASSERT_TRUE(right_click_at(r.x + r.width / 2, r.y + r.height / 2)) << "no context menu";
    press("Up");
    press("Up");
    press("Return");
    const rgb grey{0x77, 0x77, 0x77};
    int reload = -1;
    ASSERT_TRUE(eventually([&] { return (reload = allow_button_x(r)) >= 0; }, 10s))
        << "no offer to restart the page\n"
        << app->process().stderr_text();
    // The bar pushes the page down: the query's square is below it.
    EXPECT_TRUE(
        eventually([&] { return m_x->longest_run(r.x + 20, r.y, r.y + 200, grey, 4) >= 50; }, 10s))
        << "still remembered after the menu";
    const std::vector<int> bar_rows = run_middles(reload + 2, r.y, r.y + 120, ink, 18);
    ASSERT_FALSE(bar_rows.empty());
    m_x->click_at(reload + 8, bar_rows[0]);
    EXPECT_TRUE(eventually(
        [&] { return allow_button_x(r) < 0 && shows(r, r.width / 2, r.height - 30, purple); }, 30s))
        << "the page kept its notification grant after the restart\n"
        << app->process().stderr_text();
    m_x->close_window(w);
    EXPECT_EQ(app->process().wait(20s), 0);
    auto again = start_app(home.path());
    const Window w2 = again->main_window();
    ASSERT_NE(w2, 0u);
    const rect r2 = m_x->geometry_of(w2);
    ASSERT_TRUE(eventually([&] { return shows(r2, r2.width / 2, r2.height - 30, purple); }, 30s));
    m_x->click_at(r2.x + r2.width / 2, r2.y + r2.height / 2);
    EXPECT_TRUE(eventually([&] { return allow_button_x(r2) >= 0; }, 30s)) << "not asked again";
  }
}

// A till with a scanner: the location question takes a row of its own above the page, closing
// it answers "no" for this time only, and the scanner's keys reach the field again at once.
TEST_F(store_permission_test, a_closed_question_answers_no_and_the_keys_go_back_to_the_field) {
  ASSERT_NO_FATAL_FAILURE(start_store("till"));
  auto app = start_app();
  const Window w = app->main_window();
  ASSERT_NE(w, 0u);
  const rect r = m_x->geometry_of(w);
  const rgb grey{0x77, 0x77, 0x77}, top_strip{0xee, 0x77, 0x11}, bottom_strip{0x11, 0xaa, 0xee};
  int x = -1;
  std::vector<int> ys;
  ASSERT_TRUE(eventually(
      [&] {
        x = allow_button_x(r);
        ys = x < 0 ? std::vector<int>{} : run_middles(x + 2, r.y, r.y + 120, ink, 18);
        return !ys.empty();
      },
      30s))
      << "no question\n"
      << app->process().stderr_text();
  // The bar pushes the page down: both of its edges stay in sight.
  EXPECT_TRUE(eventually(
      [&] {
        return m_x->longest_run(r.x + r.width / 2, ys[0], r.y + 140, top_strip, 4) >= 8 &&
               m_x->longest_run(r.x + r.width / 2, r.y + r.height - 40, r.y + r.height,
                                bottom_strip, 4) >= 8 &&
               shows(r, 100, 200, grey);
      },
      10s))
      << "the question covers the page, or it was answered without the merchant";

  // The close button is the bar's last, at its left end.
  m_x->click_at(r.x + 22, ys[0]);
  EXPECT_TRUE(eventually([&] { return allow_button_x(r) < 0 && shows(r, 100, 130, refused); }, 20s))
      << "closing the question left the page waiting\n"
      << app->process().stderr_text();
  type("12345");
  EXPECT_TRUE(eventually([&] { return shows(r, 260, 130, granted); }, 10s))
      << "the scanner's keys reached nothing";
  // Finding moves the page's selection; closing the find bar gives the field its focus back.
  // Browser keys go to the page first: type once the find bar shows, and after it went.
  auto find_bar_shows = [&] { return !shows(r, r.width / 2, 4, top_strip); };
  press("ctrl+f");
  ASSERT_TRUE(eventually(find_bar_shows, 10s)) << "no find bar";
  type("zeb");
  press("Escape");
  ASSERT_TRUE(eventually([&] { return !find_bar_shows(); }, 10s)) << "the find bar stayed";
  type("67");
  const rgb teal{0x22, 0x88, 0xaa};
  const bool kept = eventually([&] { return shows(r, 260, 130, teal); }, 10s);
  if (!kept) m_x->save_screenshot("/tmp/kasbelo-after-find.png");
  EXPECT_TRUE(kept) << "the field lost its keys after the find bar (/tmp/kasbelo-after-find.png)";

  // Nothing was remembered: the page asks again after a reload.
  press("F5");
  EXPECT_TRUE(eventually([&] { return allow_button_x(r) >= 0; }, 30s)) << "not asked again";
}

// WebKit holds the whole page while a clipboard read waits for its answer: the question must
// not. The read is refused at once, the keys go on, and an "allow" lets the next read through.
TEST_F(store_permission_test, a_clipboard_question_never_holds_the_page) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("clipboard"));
  const rect r = m_frame;
  m_x->click_at(r.x + r.width - 100, r.y + r.height / 2);
  int x = -1;
  ASSERT_TRUE(eventually([&] { return (x = allow_button_x(r)) >= 0; }, 20s))
      << "no question\n"
      << m_app->process().stderr_text();
  type("12345");
  EXPECT_TRUE(eventually([&] { return shows(r, 260, 130, granted); }, 5s))
      << "the page is held by the question";
  EXPECT_TRUE(shows(r, 100, 130, refused)) << "the read waits for the question";
  const std::vector<int> ys = run_middles(x + 2, r.y, r.y + 120, ink, 18);
  ASSERT_FALSE(ys.empty());
  m_x->click_at(x + 8, ys[0]);  // allow
  ASSERT_TRUE(eventually([&] { return allow_button_x(r) < 0; }, 10s));
  m_x->click_at(r.x + r.width - 100, r.y + r.height / 2);
  EXPECT_TRUE(eventually([&] { return shows(r, 100, 130, granted); }, 10s))
      << "the read after an allow was refused";
  EXPECT_LT(allow_button_x(r), 0) << "asked again";
}

TEST_F(store_permission_test, another_origin_is_refused_without_a_question) {
  ASSERT_NO_FATAL_FAILURE(start_store("other"));
  auto app = start_app();
  Window w = app->main_window();
  ASSERT_NE(w, 0u);
  const rect r = m_x->geometry_of(w);
  bool asked = false;
  // The other origin's page, with its permission square, not the store's page before it.
  ASSERT_TRUE(eventually([&] { return shows(r, 20, 20, {0x77, 0x77, 0x77}); }, 30s));
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
  EXPECT_TRUE(eventually(
      [&] {
        asked = asked || allow_button_x(r) >= 0;
        return shows(r, r.width / 2, r.height - 30, refused);
      },
      30s))
      << app->process().stderr_text();
  EXPECT_FALSE(asked);
  EXPECT_EQ(allow_button_x(r), -1);
  EXPECT_NE(read_file(store_log()).find("/asks"), std::string::npos)
      << "never reached the other origin";
}

}  // namespace
}  // namespace kasbelo::testing
