// SPDX-License-Identifier: MIT
// Receipts through a real print system: the store's print() goes straight to the chosen printer
// (the job is the receipt, at its own page size, and no dialog shows), and so does a frame's
// receipt, alone; a loop cannot print or ask without end, a stopped printer is told at once,
// other origins (a frame's too) and the merchant's Ctrl+P get the dialog, and a close goes
// through a dialog that shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr rgb purple{0x88, 0x44, 0xaa}, green{0x22, 0xaa, 0x44}, ink{0x12, 0x32, 0x27},
    bar_paper{0xfa, 0xfa, 0xf3};
const std::string receipt_text = "KASBELO RECEIPT 4711 TOTAL 1250 DA";
const std::string leave_title = "أتغادر هذه الصفحة؟";
// The receipt's @page: 80 mm by 200 mm, in points.
constexpr std::pair<double, double> receipt_page_size{226.77, 566.93};

// The printer the merchant chose for the store (an A4 page setup: the receipt's own @page must
// win over it).
const std::string chosen_printer = R"({"http://127.0.0.1:8080": {"printer": "receipts",
  "paper": "iso_a4", "paper_width_mm": 210, "paper_height_mm": 297, "margin_top_mm": 0,
  "margin_bottom_mm": 0, "margin_left_mm": 0, "margin_right_mm": 0, "scale_percent": 100,
  "copies": 1, "landscape": false}})";

std::string output_of(std::vector<std::string> argv) {
  child_process p(std::move(argv));
  p.wait(20s);
  return p.stdout_text();
}

class printing_window_test : public private_network_test {
 protected:
  std::string cups() const { return m_home.path() + "/cups"; }

  void choose_printer() {
    const fs::path profile = fs::path(m_home.path()) / "data" / "dz.kasbelo.store";
    fs::create_directories(profile);
    write_file((profile / "printing.json").string(), chosen_printer);
  }

  // Runs the program on the store's page `kind` (print_store.py) beside its print system, and
  // waits for the page unless it prints (and so waits) as soon as it loads.
  // The print system's side of a desktop: GTK asks the system bus for printers' colour profiles
  // and for printers on the network (avahi_stand_in); without one it only warns. A slow bus
  // (slow_bus.py) lets the program in only after `bus_delay`, as a busy machine's may.
  void start(const std::string& kind, std::chrono::milliseconds bus_delay = 0ms) {
    fs::create_directories(cups());
    const std::string bus = "unix:path=" + m_home.path() + "/system_bus";
    m_bus = std::make_unique<child_process>(std::vector<std::string>{
        "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
    ASSERT_TRUE(eventually([&] { return fs::exists(m_home.path() + "/system_bus"); }, 10s));
    m_avahi = std::make_unique<child_process>(
        std::vector<std::string>{build_path("tests/gui/printing/avahi_stand_in"), bus});
    ASSERT_TRUE(eventually([&] { return m_avahi->stdout_text() == "ready\n"; }, 10s))
        << m_avahi->stderr_text();
    std::string program_bus = bus;
    if (bus_delay > 0ms) {
      const std::string slow = m_home.path() + "/slow_system_bus";
      m_slow_bus = std::make_unique<child_process>(
          std::vector<std::string>{FIXTURE_DIR "/slow_bus.py", slow, m_home.path() + "/system_bus",
                                   std::to_string(bus_delay.count())});
      ASSERT_TRUE(eventually([&] { return m_slow_bus->stdout_text() == "ready\n"; }, 10s))
          << m_slow_bus->stderr_text();
      program_bus = "unix:path=" + slow;
    }
    std::map<std::string, std::string> environment{{"CUPS_SERVER", cups() + "/cups.sock"},
                                                   {"DBUS_SYSTEM_BUS_ADDRESS", program_bus}};
    // The print dialog's many types make glib drop its first block of quarks, which the leak
    // checker of a sanitizer build tells from a leak of ours only by its whole stack, through
    // the loader (tests/sanitizers/lsan.supp): only these runs pay for unwinding it whole.
    if (const char* asan = std::getenv("ASAN_OPTIONS"); asan && *asan) {
      environment["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
    }
    m_app = std::make_unique<app_under_test>(
        *s_x, test_server_folder() + "/in_private_network.sh", m_home.path(), environment,
        std::vector<std::string>{FIXTURE_DIR "/print_store.py", kind + ":" + cups(),
                                 build_path("tests/gui/printing/kasbelo_printing_fixture")});
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
    m_frame = s_x->geometry_of(m_window);
    if (kind == "storm") return;
    ASSERT_TRUE(eventually([&] { return page_shows(purple); }, 30s))
        << m_app->process().stderr_text();
  }

  // The documents the print system was sent, oldest first.
  std::vector<fs::path> jobs() const {
    std::vector<fs::path> found;
    std::error_code none;
    for (const auto& e : fs::directory_iterator(fs::path(cups()) / "spool", none)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name[0] == 'd' && name.ends_with("-001")) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The job's text, its words one space apart (a receipt's lines wrap on a narrow roll).
  static std::string text_of(const fs::path& job) {
    std::string words;
    for (char c : output_of({"pdftotext", job.string(), "-"})) {
      const bool space = c == ' ' || c == '\n' || c == '\f';
      if (!space) words += c;
      if (space && !words.empty() && words.back() != ' ') words += ' ';
    }
    return words;
  }
  // The size of the job's first page in points, within a point of `want`.
  static ::testing::AssertionResult has_page_size(const fs::path& job,
                                                  std::pair<double, double> want) {
    const std::string info = output_of({"pdfinfo", job.string()});
    const auto at = info.find("Page size:");
    double w = 0, h = 0;
    if (at == std::string::npos ||
        std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h) != 2) {
      return ::testing::AssertionFailure() << "no page size in\n" << info;
    }
    if (std::abs(w - want.first) > 1 || std::abs(h - want.second) > 1) {
      return ::testing::AssertionFailure() << "the page is " << w << " x " << h << " pt";
    }
    return ::testing::AssertionSuccess();
  }

  bool page_shows(rgb colour) {
    return is_near(s_x->pixel_at(m_frame.x + m_frame.width / 2, m_frame.y + m_frame.height - 40),
                   colour, 6);
  }
  void click_page() {
    s_x->click_at(m_frame.x + m_frame.width / 2, m_frame.y + m_frame.height - 40);
  }
  void press(const std::string& keys) {
    child_process p({"xdotool", "key", "--clearmodifiers", keys},
                    {{"DISPLAY", s_x->display_name()}});
    p.wait(10s);
  }
  int windows() { return s_x->count_windows(m_app->process().pid()); }
  // The first document the print system got, within 20 s; `most_windows` is the most windows of
  // the program seen meanwhile (more than one: a dialog showed).
  std::optional<fs::path> first_job(int& most_windows) {
    most_windows = 1;
    if (!eventually(
            [&] {
              most_windows = std::max(most_windows, windows());
              return !jobs().empty();
            },
            20s)) {
      return std::nullopt;
    }
    return jobs().front();
  }
  // A merchant reads the print dialog before answering it. GTK's own dialog warns when it goes
  // while it is still listing the printers (it asks the system bus about each), which no state
  // on the screen shows: the test gives it the time a person would.
  static void let_the_dialog_settle() { std::this_thread::sleep_for(1500ms); }

  // The bars above the page: runs of the bars' paper in a column through their padding.
  int bars() {
    const int x = m_frame.x + 14;
    int count = 0, run = 0;
    for (int y = m_frame.y; y < m_frame.y + 400; ++y) {
      if (is_near(s_x->pixel_at(x, y), bar_paper, 4)) {
        ++run;
      } else {
        if (run >= 20) ++count;
        run = 0;
      }
    }
    return count;
  }
  // Whether a bar shows a filled button (the failure bar's "print with the dialog").
  bool bar_has_filled_button() {
    for (int x = m_frame.x; x < m_frame.x + m_frame.width; x += 3) {
      if (s_x->longest_run(x, m_frame.y, m_frame.y + 200, ink, 6) >= 14) return true;
    }
    return false;
  }
  // Where to click a bar's filled button (the offer's "yes", the failure's "print with the
  // dialog").
  std::optional<std::pair<int, int>> filled_button() {
    for (int x = m_frame.x; x < m_frame.x + m_frame.width; x += 2) {
      if (s_x->longest_run(x, m_frame.y, m_frame.y + 200, ink, 6) < 14) continue;
      int y = m_frame.y;
      while (!is_near(s_x->pixel_at(x + 4, y), ink, 6)) ++y;
      return std::pair{x + 8, y + 7};
    }
    return std::nullopt;
  }

  std::unique_ptr<child_process> m_bus, m_avahi, m_slow_bus;
  std::unique_ptr<app_under_test> m_app;
  Window m_window = 0;
  rect m_frame;
};

TEST_F(printing_window_test, a_store_receipt_prints_directly_at_its_own_page_size) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start("receipt"));
  click_page();
  int most_windows = 1;
  const auto printed = first_job(most_windows);
  ASSERT_TRUE(printed) << "nothing was printed (" << most_windows << " windows at most)\n"
                       << m_app->process().stderr_text();
  const fs::path& job = *printed;
  EXPECT_TRUE(eventually([&] { return text_of(job).find(receipt_text) != std::string::npos; }, 5s))
      << text_of(job);
  EXPECT_TRUE(has_page_size(job, receipt_page_size));
  EXPECT_EQ(most_windows, 1) << "a dialog showed";
  const bool told = eventually([&] { return bars() == 1; }, 5s);
  if (!told) s_x->save_screenshot("/tmp/kasbelo-printed-notice.png");
  EXPECT_TRUE(told) << "no word of where it printed";
  EXPECT_EQ(jobs().size(), 1u);
}

// GTK's print system lists the printers at each direct print and drops its backends once the
// printer is found; on a slow bus that is before the bus has let it in, and a connection cut
// then would leave GTK warning that it cannot reach the colour manager.
TEST_F(printing_window_test, a_slow_system_bus_still_prints_directly_without_a_warning) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start("receipt", 1000ms));
  click_page();
  ASSERT_TRUE(eventually([&] { return !jobs().empty(); }, 20s)) << m_app->process().stderr_text();
  EXPECT_TRUE(eventually([&] { return bars() == 1; }, 5s)) << "no word of where it printed";
  // The program's warnings fail the test when it is stopped (app_under_test).
}

TEST_F(printing_window_test, the_first_print_shows_the_dialog_then_offers_to_keep_its_printer) {
  ASSERT_NO_FATAL_FAILURE(start("receipt"));
  click_page();
  ASSERT_TRUE(eventually([&] { return windows() == 2; }, 20s)) << m_app->process().stderr_text();
  let_the_dialog_settle();
  press("alt+p");  // print, on the system's default printer
  ASSERT_TRUE(eventually([&] { return !jobs().empty(); }, 20s)) << m_app->process().stderr_text();
  // The offer: "print receipts directly on ‹receipts› from now on?" with its filled "yes".
  ASSERT_TRUE(eventually([&] { return bars() == 1 && bar_has_filled_button(); }, 10s))
      << m_app->process().stderr_text();
  // The README's picture of the offer.
  fs::create_directories(build_path("screenshots"));
  s_x->save_screenshot(build_path("screenshots/print-offer.png"));
  const auto yes = filled_button();
  ASSERT_TRUE(yes);
  s_x->click_at(yes->first, yes->second);
  const std::string kept = m_home.path() + "/data/dz.kasbelo.store/printing.json";
  EXPECT_TRUE(eventually(
      [&] { return read_file(kept).find("\"printer\": \"receipts\"") != std::string::npos; }, 10s))
      << read_file(kept);
  EXPECT_TRUE(eventually([&] { return bars() == 0; }, 5s));
}

TEST_F(printing_window_test, ten_prints_in_a_second_print_one_and_tell_it_once) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start("burst"));
  click_page();
  ASSERT_TRUE(eventually([&] { return !jobs().empty(); }, 20s)) << m_app->process().stderr_text();
  // The notice of the print and one bar for the nine refused; then the notice goes by itself.
  int most_bars = 0;
  EXPECT_TRUE(eventually(
      [&] {
        const int now = bars();
        most_bars = std::max(most_bars, now);
        return most_bars == 2 && now == 1;
      },
      15s))
      << "bars seen at most: " << most_bars;
  EXPECT_EQ(most_bars, 2);
  EXPECT_EQ(jobs().size(), 1u);
  EXPECT_EQ(windows(), 1);
}

// The page's receipt, or a frame's: the bar's "print with the dialog" then prints the same
// receipt once the printer is back.
class stopped_queue_test : public printing_window_test,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(stopped_queue_test, is_told_within_five_seconds_queues_nothing_and_prints_with_the_dialog) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  child_process stop({"cupsdisable", "-h", cups() + "/cups.sock", "receipts"});
  ASSERT_EQ(stop.wait(10s), 0);
  click_page();
  ASSERT_TRUE(eventually([&] { return bars() == 1 && bar_has_filled_button(); }, 5s))
      << "no bar for the stopped printer\n"
      << m_app->process().stderr_text();
  EXPECT_TRUE(jobs().empty()) << "a job waits in a stopped queue";
  EXPECT_EQ(windows(), 1);

  child_process go_on({"cupsenable", "-h", cups() + "/cups.sock", "receipts"});
  ASSERT_EQ(go_on.wait(10s), 0);
  const auto again = filled_button();
  ASSERT_TRUE(again);
  s_x->click_at(again->first, again->second);
  ASSERT_TRUE(eventually([&] { return windows() == 2; }, 20s)) << m_app->process().stderr_text();
  let_the_dialog_settle();
  press("alt+p");
  ASSERT_TRUE(eventually([&] { return !jobs().empty(); }, 20s)) << m_app->process().stderr_text();
  std::string text;
  EXPECT_TRUE(eventually(
      [&] { return (text = text_of(jobs().front())).find(receipt_text) != std::string::npos; }, 5s))
      << text;
  EXPECT_EQ(text.find("SALE PAGE"), std::string::npos) << "the page around the frame printed";
}

INSTANTIATE_TEST_SUITE_P(page_or_frame, stopped_queue_test, ::testing::Values("receipt", "frame"),
                         [](const auto& test) { return std::string(test.param); });

TEST_F(printing_window_test, another_origin_gets_the_dialog) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start("foreign"));
  click_page();
  EXPECT_TRUE(eventually([&] { return windows() == 2; }, 10s)) << "no dialog\n"
                                                               << m_app->process().stderr_text();
  EXPECT_TRUE(jobs().empty());
  let_the_dialog_settle();
  press("Escape");
  EXPECT_TRUE(eventually([&] { return windows() == 1; }, 10s));
  EXPECT_TRUE(jobs().empty());
}

TEST_F(printing_window_test, a_scan_right_after_a_direct_print_reaches_the_field) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start("scan"));
  s_x->scan("6130000000017");  // the sale's last item: the page prints its receipt
  s_x->scan("6130000000024");  // the next customer's first item, at once
  const std::string log = cups() + "/scans.log";
  EXPECT_TRUE(eventually([&] { return read_file(log) == "6130000000017\n6130000000024\n"; }, 20s))
      << "scans: " << read_file(log) << m_app->process().stderr_text();
  EXPECT_TRUE(eventually([&] { return jobs().size() == 1; }, 20s));
}

TEST_F(printing_window_test, a_page_printing_on_its_own_gets_one_dialog_per_load) {
  ASSERT_NO_FATAL_FAILURE(start("storm"));
  int shown = 0;
  bool was_up = false;
  // Each dialog is sent away with Escape, as a merchant would; the page turns green once its
  // 25 calls have returned.
  ASSERT_TRUE(eventually(
      [&] {
        const bool up = windows() > 1;
        if (up && !was_up) {
          ++shown;
          let_the_dialog_settle();
          press("Escape");
        }
        was_up = up;
        return page_shows(green) && !up;
      },
      60s))
      << "dialogs shown: " << shown << "\n"
      << m_app->process().stderr_text();
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(jobs().empty());
}

TEST_F(printing_window_test, a_close_with_a_print_dialog_up_ends_the_program) {
  ASSERT_NO_FATAL_FAILURE(start("storm"));
  ASSERT_TRUE(eventually([&] { return windows() == 2; }, 20s)) << m_app->process().stderr_text();
  let_the_dialog_settle();
  s_x->close_window(m_window);
  EXPECT_EQ(m_app->process().wait(15s), 0) << "the close was lost under the dialog\n"
                                           << m_app->process().stderr_text();
}

TEST_F(printing_window_test, a_close_with_a_print_dialog_up_asks_a_guarded_page) {
  ASSERT_NO_FATAL_FAILURE(start("guarded"));
  click_page();  // the sale starts and the page prints: the dialog (nothing chosen)
  ASSERT_TRUE(eventually([&] { return windows() == 2; }, 20s)) << m_app->process().stderr_text();
  let_the_dialog_settle();
  s_x->close_window(m_window);
  EXPECT_TRUE(s_x->wait_for_window(leave_title, m_app->process().pid(), 15s))
      << "the page's guard was not asked\n"
      << m_app->process().stderr_text();
  press("Return");  // stay
  EXPECT_TRUE(eventually([&] { return windows() == 1; }, 10s));
  EXPECT_TRUE(m_app->process().is_running());
  EXPECT_TRUE(page_shows(green)) << "the sale is gone";
}

// A store prints a receipt it does not show from a frame: loaded from the store, or written into
// an empty frame by the page. It prints alone, directly, on its own roll's paper (not the page's,
// not the chosen A4), with its style sheet found from its own URL and its script run once only
// (by the frame, not again for the print).
class frame_receipt_test : public printing_window_test,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(frame_receipt_test, prints_the_frame_alone_directly_at_its_own_page_size) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  click_page();
  int most_windows = 1;
  const auto printed = first_job(most_windows);
  ASSERT_TRUE(printed) << "nothing was printed (" << most_windows << " windows at most)\n"
                       << m_app->process().stderr_text();
  const fs::path& job = *printed;
  std::string text;
  EXPECT_TRUE(
      eventually([&] { return (text = text_of(job)).find(receipt_text) != std::string::npos; }, 5s))
      << text;
  EXPECT_EQ(text.find("SALE PAGE"), std::string::npos) << "the page around the frame printed";
  EXPECT_EQ(text.find("UNPAID DRAFT"), std::string::npos) << "the receipt's style sheet was lost";
  // 58 mm by 150 mm, in points.
  EXPECT_TRUE(has_page_size(job, {164.41, 425.2}));
  EXPECT_EQ(most_windows, 1) << "a dialog showed";
  EXPECT_TRUE(eventually([&] { return bars() == 1; }, 5s)) << "no word of where it printed";
  EXPECT_EQ(read_file(cups() + "/receipt_runs.log"), "ran\n");
  EXPECT_EQ(jobs().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(loaded_or_written, frame_receipt_test,
                         ::testing::Values("frame", "written"),
                         [](const auto& test) { return std::string(test.param); });

// A frame of another origin on the store's page is not the store's, and a frame's document over
// the cap is not handed over (which is said): either prints through the dialog.
struct frame_for_the_dialog {
  const char* kind;
  const char* told;  // on standard error, if anything
};

class frame_dialog_test : public printing_window_test,
                          public ::testing::WithParamInterface<frame_for_the_dialog> {};

TEST_P(frame_dialog_test, gets_the_dialog) {
  choose_printer();
  ASSERT_NO_FATAL_FAILURE(start(GetParam().kind));
  click_page();
  EXPECT_TRUE(eventually([&] { return windows() == 2; }, 20s)) << "no dialog\n"
                                                               << m_app->process().stderr_text();
  EXPECT_TRUE(jobs().empty());
  if (GetParam().told) {
    EXPECT_NE(m_app->process().stderr_text().find(GetParam().told), std::string::npos)
        << m_app->process().stderr_text();
  }
  let_the_dialog_settle();
  press("Escape");
  EXPECT_TRUE(eventually([&] { return windows() == 1; }, 10s));
  EXPECT_TRUE(jobs().empty());
}

INSTANTIATE_TEST_SUITE_P(
    alien_or_oversized, frame_dialog_test,
    ::testing::Values(frame_for_the_dialog{"alien", nullptr},
                      frame_for_the_dialog{"oversized", "over the 4194304 a direct print takes"}),
    [](const auto& test) { return std::string(test.param.kind); });

}  // namespace
}  // namespace kasbelo::testing
