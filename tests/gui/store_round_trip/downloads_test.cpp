// SPDX-License-Identifier: MIT
// The download bar under the store's pages: one compact bar, one download a page may start on
// its own, cancel and retry, failure and progress.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tls_store.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

using store_download_test = tls_store_test;

// Downloads share one compact bar: the latest, whose "Open" opens its own file.
TEST_F(store_download_test, two_downloads_of_one_name_keep_both_in_one_bar) {
  register_link_recorder(m_home.path());
  ASSERT_NO_FATAL_FAILURE(open_store_page("downloads"));
  auto& app = m_app;
  const rect r = m_frame;
  const std::string folder = m_home.path() + "/Downloads";
  int click_y = r.y + 60;
  for (const char* name : {"/report.csv", "/report (1).csv"}) {
    m_x->click_at(r.x + r.width / 2, click_y += 40);  // a new place: a click moves the pointer
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder + name); }, 20s))
        << name << "\n"
        << read_file(store_log()) << app->process().stderr_text();
  }
  const int band = r.y + r.height - 200;
  int x = -1;
  std::vector<int> ys;
  ASSERT_TRUE(eventually(
      [&] {
        x = find_column(r.x, r.x + r.width, band, r.y + r.height, ink, 18);
        ys = x < 0 ? std::vector<int>{} : run_middles(x + 2, band, r.y + r.height, ink, 18);
        return ys.size() == 1;
      },
      20s))
      << "not one download bar";

  m_x->click_at(x + 8, ys[0]);
  const std::string recorded = m_home.path() + "/recorded.txt";
  std::string opened;
  EXPECT_TRUE(eventually(
      [&] {
        opened = std::filesystem::exists(recorded) ? read_file(recorded) : "";
        // GIO hands a local file to its handler as a path.
        return opened == folder + "/report (1).csv\n";
      },
      20s))
      << opened;
  // A finished download's bar goes by itself once the pointer leaves it.
  m_x->click_at(r.x + r.width / 2, r.y + 100);
  EXPECT_TRUE(eventually(
      [&] { return find_column(r.x, r.x + r.width, band, r.y + r.height, ink, 18) < 0; }, 15s))
      << "the bar stayed";
}

// A page may start one download on its own each time it loads; twenty are not twenty files.
TEST_F(store_download_test, a_page_starts_one_download_on_its_own_and_asks_for_more) {
  const std::string folder = m_home.path() + "/Downloads";
  ASSERT_NO_FATAL_FAILURE(open_store_page("flood"));
  auto files = [&] { return files_named(folder, "report"); };
  int x = -1;
  ASSERT_TRUE(eventually([&] { return (x = allow_button_x(m_frame)) >= 0 && files() == 1; }, 30s))
      << files() << " files, and no question\n"
      << read_file(store_log()) << m_app->process().stderr_text();
  const std::vector<int> ys = run_middles(x + 2, m_frame.y, m_frame.y + 200, ink, 18);
  ASSERT_EQ(ys.size(), 1u) << "one question for them all";
  // "Deny" is the white button beside "Allow".
  m_x->click_at(x - 40, ys[0]);
  EXPECT_TRUE(eventually([&] { return allow_button_x(m_frame) < 0; }, 10s));
  EXPECT_FALSE(eventually([&] { return files() > 1; }, 3s)) << files() << " files";
}

// Three `<a download>` followed in a row at load: the first is the page's own, the other two
// wait for the one question, and after "Allow" all three are files.
TEST_F(store_download_test, three_download_links_in_a_row_are_three_files_after_one_question) {
  const std::string folder = m_home.path() + "/Downloads";
  // The question may show before the page paints (open_store_page looks under it).
  ASSERT_NO_FATAL_FAILURE(start_store("three-links"));
  m_app = start_app();
  m_window = m_app->main_window();
  ASSERT_NE(m_window, 0u);
  m_frame = m_x->geometry_of(m_window);
  auto files = [&] { return files_named(folder, "report"); };
  int x = -1;
  ASSERT_TRUE(eventually([&] { return (x = allow_button_x(m_frame)) >= 0; }, 30s))
      << files() << " files, and no question\n"
      << read_file(store_log()) << m_app->process().stderr_text();
  const std::vector<int> ys = run_middles(x + 2, m_frame.y, m_frame.y + 200, ink, 18);
  ASSERT_EQ(ys.size(), 1u) << "one question for them all";
  m_x->click_at(x + 8, ys[0]);
  EXPECT_TRUE(eventually([&] { return files() == 3; }, 20s))
      << files() << " files\n"
      << read_file(store_log()) << m_app->process().stderr_text();
  EXPECT_FALSE(eventually([&] { return allow_button_x(m_frame) >= 0; }, 2s)) << "a second question";
}

// A page that frames a download and loads itself again, 30 times with no click: its loads are
// not the merchant's, so it gets its one file and, for the rest, one question.
TEST_F(store_download_test, a_page_loading_itself_gets_one_file_and_one_question) {
  const std::string folder = m_home.path() + "/Downloads";
  ASSERT_NO_FATAL_FAILURE(open_store_page("reloading"));
  auto files = [&] { return files_named(folder, "report"); };
  int questions = 0;
  bool was_asking = false;
  const rgb teal{0x22, 0x88, 0xaa};
  const bool finished = eventually(
      [&] {
        const bool is_asking = allow_button_x(m_frame) >= 0;
        questions += is_asking && !was_asking ? 1 : 0;
        was_asking = is_asking;
        return shows(m_frame, m_frame.width / 2, m_frame.height - 40, teal);
      },
      90s);
  ASSERT_TRUE(finished) << "the page did not load itself 30 times\n"
                        << m_app->process().stderr_text();
  EXPECT_FALSE(eventually([&] { return files() > 1; }, 3s)) << files() << " files";
  EXPECT_LE(questions, 1);
}

// The bar of a running download cancels it; a failed one offers to try again.
TEST_F(store_download_test, a_running_download_can_be_cancelled_and_a_failed_one_retried) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("one-slow"));
  const rect r = m_frame;
  const std::string folder = m_home.path() + "/Downloads";
  // "Cancel" while the download runs, "Try again" after it failed.
  auto bar_button = [&] { return download_bar_button(r); };
  m_x->click_at(r.x + r.width / 2, r.y + 100);
  std::optional<std::pair<int, int>> cancel;
  const bool has_cancel = eventually([&] { return (cancel = bar_button()).has_value(); }, 20s);
  if (!has_cancel) m_x->save_screenshot("/tmp/kasbelo-cancel.png");
  ASSERT_TRUE(has_cancel) << "no cancel button (/tmp/kasbelo-cancel.png)\n"
                          << m_app->process().stderr_text();
  m_x->click_at(cancel->first, cancel->second);
  write_file(m_certs.path() + "/release", "");
  EXPECT_FALSE(eventually([&] { return std::filesystem::exists(folder + "/stockslow.bin"); }, 3s))
      << "the cancelled download was kept";

  // The failed download's bar asks the store for the file again.
  std::optional<std::pair<int, int>> retry;
  ASSERT_TRUE(eventually([&] { return (retry = bar_button()).has_value(); }, 10s)) << "no retry";
  m_x->click_at(retry->first, retry->second);
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder + "/stockslow.bin"); }, 20s))
      << read_file(store_log());
}

// A download the line drops half way ends in a failure bar and leaves no file; a large one shows
// its progress line, which moves as the data comes, then the bar's buttons.
TEST_F(store_download_test, a_failed_download_says_so_and_a_large_one_shows_its_progress) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("slow-downloads"));
  auto& app = m_app;
  const rect r = m_frame;
  const std::string folder = m_home.path() + "/Downloads";
  const rgb bar{0xfa, 0xfa, 0xf3}, trough{0xdf, 0xe5, 0xdf};
  const int band_top = r.y + r.height - 160, band_bottom = r.y + r.height;
  // Columns (every 4 px) that cross a bar, the progress line's unfilled part, or a filled button.
  auto columns_with = [&](rgb colour, int shortest, int longest) {
    int n = 0;
    for (int x = r.x; x < r.x + r.width; x += 4) {
      const int run = m_x->longest_run(x, band_top, band_bottom, colour, 4);
      if (run >= shortest && run <= longest) ++n;
    }
    return n;
  };
  auto bar_columns = [&] { return columns_with(bar, 20, 200); };
  // The progress line is 6 px tall: its filled part in ink, the rest in the trough's colour.
  auto unfilled_columns = [&] { return columns_with(trough, 4, 8); };
  auto filled_columns = [&] { return columns_with(ink, 4, 8); };
  auto button_columns = [&] { return columns_with(ink, 18, 60); };

  m_x->click_at(r.x + r.width / 2, r.y + 100);
  ASSERT_TRUE(eventually([&] { return bar_columns() > 100 && unfilled_columns() == 0; }, 20s))
      << "no bar for the dropped download\n"
      << app->process().stderr_text();
  EXPECT_EQ(button_columns(), 0) << "a dropped download offered to open a file";
  EXPECT_FALSE(std::filesystem::exists(folder + "/stockcut.bin"));

  // The server sends half the file, then waits: the line fills to about half.
  m_x->click_at(r.x + r.width / 2, r.y + 140);
  int filled = 0, unfilled = 0;
  const bool half_way = eventually(
      [&] {
        filled = filled_columns(), unfilled = unfilled_columns();
        return unfilled > 60 && filled > unfilled / 2 && filled < unfilled * 2;
      },
      20s);
  if (!half_way) m_x->save_screenshot("/tmp/kasbelo-progress.png");
  EXPECT_TRUE(half_way) << "progress line: " << filled << " columns filled, " << unfilled
                        << " not (/tmp/kasbelo-progress.png)\n"
                        << app->process().stderr_text();
  write_file(m_certs.path() + "/release", "");
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(folder + "/stockslow.bin"); }, 20s));
  const bool finished =
      eventually([&] { return unfilled_columns() == 0 && button_columns() > 3; }, 20s);
  if (!finished) m_x->save_screenshot("/tmp/kasbelo-downloaded.png");
  EXPECT_TRUE(finished) << "the finished download's bar has no buttons "
                           "(/tmp/kasbelo-downloaded.png)";
  EXPECT_EQ(std::filesystem::file_size(folder + "/stockslow.bin"), 400000u);
}

}  // namespace
}  // namespace kasbelo::testing
