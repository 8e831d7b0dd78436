// SPDX-License-Identifier: MIT
// A till with a barcode scanner: whatever button of ours the merchant pressed last, the next scan
// (13 digits and Return, 1 ms apart, as raw key codes) reaches the page's field whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tls_store.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using store_scan_test = tls_store_test;

TEST_F(store_scan_test, a_scan_after_every_button_of_every_bar_reaches_the_field) {
  // The question at load pushes the page down: its purple shows at the bottom.
  ASSERT_NO_FATAL_FAILURE(start_store("scan"));
  m_app = start_app();
  const Window w = m_app->main_window();
  ASSERT_NE(w, 0u);
  const rect r = m_x->geometry_of(w);
  ASSERT_TRUE(eventually([&] { return shows(r, r.width / 2, r.height - 30, purple); }, 30s))
      << m_app->process().stderr_text();
  const rgb teal{0x22, 0x88, 0xaa};
  int scans = 0;  // whole scans the page has seen
  // Scans and says whether the page's square turned to the colour of one more whole scan.
  auto scan_reaches_the_field = [&] {
    m_x->scan("5901234123457");
    const rgb want = (scans + 1) % 2 ? granted : teal;
    if (!eventually([&] { return shows(r, 260, 130, want); }, 5s)) return false;
    ++scans;
    return true;
  };
  ASSERT_TRUE(scan_reaches_the_field()) << "the field has no focus at first";

  // The location question's buttons, at the top: the filled "Allow", "Deny" left of it, the
  // "remember" box left of that and the close button at the bar's left end.
  struct question_buttons {
    int allow = -1, deny = -1, remember = -1, close = -1, y = -1;
  };
  auto question = [&]() -> std::optional<question_buttons> {
    question_buttons b;
    b.allow = allow_button_x(r);
    if (b.allow < 0) return std::nullopt;
    const std::vector<int> ys = run_middles(b.allow + 2, r.y, r.y + 120, ink, 18);
    if (ys.empty()) return std::nullopt;
    b.y = ys[0];
    for (int dx = 4; dx < 200 && b.deny < 0; dx += 2) {
      if (m_x->longest_run(b.allow - dx, b.y - 8, b.y + 8, white, 4) >= 14) b.deny = b.allow - dx;
    }
    if (b.deny < 0) return std::nullopt;
    b.remember = remember_box_x(b.deny, b.y);
    b.close = r.x + 22;
    return b;
  };
  // "Cancel" while the download runs, "Try again" after it failed.
  auto download_button = [&] { return download_bar_button(r); };
  std::optional<question_buttons> asked;
  auto wait_for_question = [&] {
    return eventually([&] { return (asked = question()).has_value() && asked->remember >= 0; },
                      30s);
  };
  std::optional<std::pair<int, int>> bar_button;

  struct row {
    const char* button;
    std::function<bool()> press;  // false when the button was not there to press
  } rows[] = {
      {"the question's remember box",
       [&] {
         if (!wait_for_question()) return false;
         m_x->click_at(asked->remember, asked->y);
         return true;
       }},
      {"the remember box again (unticked)",
       [&] {
         m_x->click_at(asked->remember, asked->y);
         return true;
       }},
      {"the question's Deny",
       [&] {
         m_x->click_at(asked->deny - 8, asked->y);
         return eventually([&] { return shows(r, 100, 130, refused); }, 10s);
       }},
      {"the question's close button",
       [&] {
         press("F5");  // the page asks again when it loads
         if (!wait_for_question()) return false;
         m_x->click_at(asked->close, asked->y);
         return eventually([&] { return allow_button_x(r) < 0; }, 10s);
       }},
      {"the download bar's Cancel",
       [&] {
         m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the page starts a download
         if (!eventually([&] { return (bar_button = download_button()).has_value(); }, 20s)) {
           return false;
         }
         m_x->click_at(bar_button->first, bar_button->second);
         return true;
       }},
      {"the download bar's Try again",
       [&] {
         // "Try again" takes the place of "Cancel" once the download failed: a wider button.
         std::optional<std::pair<int, int>> retry;
         if (!eventually(
                 [&] {
                   retry = download_button();
                   return retry && std::abs(retry->first - bar_button->first) > 4;
                 },
                 10s)) {
           return false;
         }
         m_x->click_at(retry->first, retry->second);
         return true;
       }},
      {"the find bar's Escape, right after a match",
       [&] {
         press("ctrl+f");
         type("zeb");
         press("Return");
         press("Escape");
         return true;
       }},
  };
  for (const auto& [button, press_it] : rows) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(press_it()) << "no such button\n" << m_app->process().stderr_text();
    const bool reached = scan_reaches_the_field();
    if (!reached) m_x->save_screenshot("/tmp/kasbelo-scan.png");
    EXPECT_TRUE(reached) << "the scan after it did not reach the field whole "
                            "(/tmp/kasbelo-scan.png)";
  }
  write_file(m_certs.path() + "/release", "");
}

}  // namespace
}  // namespace kasbelo::testing
