// SPDX-License-Identifier: MIT
// First run with the store up: the start page opens the store and remembers it.
// Second run with the store down: the offline page offers the saved copy.
// Then what the merchant gets around the store's pages: permission questions, the start page
// instead of an error page, browser keys, download bars and pop-up sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "app_under_test.h"

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// Where the store host resolves inside the test's namespace.
constexpr std::string_view store_address = "10.254.0.1";

bool run_quietly(std::vector<std::string> argv) {
  child_process p(std::move(argv));
  return p.wait(60s) == 0;
}

// The fake store's page colours and the bars' ink.
constexpr rgb ink{0x12, 0x32, 0x27}, white{0xff, 0xff, 0xff}, purple{0x88, 0x44, 0xaa};
constexpr rgb granted{0x22, 0xaa, 0x44}, refused{0xcc, 0x22, 0x22};

class store_round_trip_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for private network and mount namespaces";
    if (!run_quietly({"unshare", "--net", "--mount", "true"})) {
      GTEST_SKIP() << "unshare is not allowed here";
    }
    const std::string d = m_certs.path();
    write_file(d + "/server.ext", "subjectAltName=DNS:" KASBELO_STORE_HOST
                                  ",DNS:other.test\nextendedKeyUsage=serverAuth\n");
    ASSERT_TRUE(run_quietly(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
         "-out", d + "/ca.crt", "-days", "2", "-subj", "/CN=Kasbelo Test Authority", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
    ASSERT_TRUE(
        run_quietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/store.key",
                     "-out", d + "/store.csr", "-subj", std::string("/CN=") + KASBELO_STORE_HOST}));
    ASSERT_TRUE(run_quietly({"openssl", "x509", "-req", "-in", d + "/store.csr", "-CA",
                             d + "/ca.crt", "-CAkey", d + "/ca.key", "-CAcreateserial", "-out",
                             d + "/store.crt", "-days", "2", "-extfile", d + "/server.ext"}));
    write_file(d + "/hosts", "127.0.0.1 localhost\n" + std::string(store_address) +
                                 " " KASBELO_STORE_HOST
                                 " other.test untrusted.test\n127.0.0.1 refused.test\n");
    // One namespace for the whole test: the store and both runs of the program share it.
    m_namespace = std::make_unique<child_process>(
        std::vector<std::string>{FIXTURE_DIR "/store_namespace.sh", d + "/hosts", d + "/ca.crt"});
    ASSERT_TRUE(eventually(
        [&] { return m_namespace->stdout_text().find("ready") != std::string::npos; }, 20s))
        << m_namespace->stderr_text();
  }

  // `argv` run inside the test's network and mount namespace.
  std::vector<std::string> in_namespace(std::vector<std::string> argv) const {
    std::vector<std::string> out{"nsenter", "--target", std::to_string(m_namespace->pid()),
                                 "--net",   "--mount",  "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

  void start_store(const std::string& page = "store") {
    m_store = std::make_unique<child_process>(in_namespace(
        {"python3", std::string(FIXTURE_DIR) + "/fake_store.py", m_certs.path() + "/store.crt",
         m_certs.path() + "/store.key", store_log(), std::string(store_address), page}));
    ASSERT_TRUE(
        eventually([&] { return m_store->stdout_text().find("ready") != std::string::npos; }, 20s))
        << m_store->stderr_text();
  }
  std::string store_log() const { return m_certs.path() + "/store.log"; }

  // A run of the program with its profile in `home` (the test's own by default).
  std::unique_ptr<app_under_test> start_app(const std::string& home = {}) {
    // nsenter enters the namespace and becomes the program: the window's process is its own.
    auto argv = in_namespace({build_path("shell/kasbelo")});
    return std::make_unique<app_under_test>(*m_x, argv.front(), home.empty() ? m_home.path() : home,
                                            std::map<std::string, std::string>{},
                                            std::vector<std::string>(argv.begin() + 1, argv.end()));
  }

  // Starts the store showing `page` and the program on it; returns once the store's purple shows
  // in the main window (top left). Sets m_app, m_window and m_frame.
  void open_store_page(const std::string& page) {
    ASSERT_NO_FATAL_FAILURE(start_store(page));
    m_app = start_app();
    m_window = m_app->main_window();
    ASSERT_NE(m_window, 0u);
    m_frame = m_x->geometry_of(m_window);
    ASSERT_TRUE(eventually([&] { return shows(m_frame, 40, 40, purple); }, 30s))
        << m_app->process().stderr_text();
  }

  void press(const std::string& keys) {
    child_process p({"xdotool", "key", "--clearmodifiers", keys},
                    {{"DISPLAY", m_x->display_name()}});
    p.wait(10s);
  }
  void right_click_at(int x, int y) {
    child_process p(
        {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"},
        {{"DISPLAY", m_x->display_name()}});
    p.wait(10s);
  }
  void type(const std::string& text) {
    child_process p({"xdotool", "type", "--delay", "50", text}, {{"DISPLAY", m_x->display_name()}});
    p.wait(20s);
  }
  // The first column in [left, right) holding a run of at least `run` pixels near `colour`
  // between `top` and `bottom`, or -1.
  int find_column(int left, int right, int top, int bottom, rgb colour, int run, int step = 3) {
    for (int x = left; x < right; x += step) {
      if (m_x->longest_run(x, top, bottom, colour, 4) >= run) return x;
    }
    return -1;
  }
  // The middles of the runs of at least `run` pixels near `colour` in column `x`.
  std::vector<int> run_middles(int x, int top, int bottom, rgb colour, int run) {
    std::vector<int> out;
    int start = -1;
    for (int y = top; y <= bottom; ++y) {
      const bool inside = y < bottom && is_near(m_x->pixel_at(x, y), colour, 4);
      if (inside && start < 0) start = y;
      if (!inside && start >= 0) {
        if (y - start >= run) out.push_back((start + y) / 2);
        start = -1;
      }
    }
    return out;
  }
  // The filled "Allow" button of a question bar at the top of the window: its left column, or -1.
  int allow_button_x(const rect& r) {
    return find_column(r.x, r.x + r.width, r.y, r.y + 120, {0x12, 0x32, 0x27}, 18);
  }
  // The middle of the filled retry button of an offline page or notice, if one shows.
  std::optional<std::pair<int, int>> retry_button(const rect& r) {
    const int middle = r.x + r.width / 2;
    const int x = find_column(middle - 150, middle + 150, r.y, r.y + r.height, ink, 30);
    if (x < 0) return std::nullopt;
    const std::vector<int> ys = run_middles(x + 6, r.y, r.y + r.height, ink, 30);
    if (ys.empty()) return std::nullopt;
    return std::pair{x + 6, ys.front()};
  }
  // The middle of the "remember" box of a question bar, left of the "Deny" button whose right
  // edge is `deny`, on the row at `y`; -1 when none shows.
  int remember_box_x(int deny, int y) {
    auto white_run = [&](int x) { return m_x->longest_run(x, y - 12, y + 12, white, 6); };
    int x = deny, quiet = 0;
    // Past the button, to the bar's own colour between it and the box...
    while (x > deny - 300 && quiet < 4) quiet = white_run(--x) >= 4 ? 0 : quiet + 1;
    // ...to the box: a small white square.
    for (; x > deny - 300; --x) {
      const int run = white_run(x);
      if (run >= 8 && run <= 18) return x - 5;
    }
    return -1;
  }
  // How many times the store was asked for its start URL.
  std::size_t start_url_requests() const {
    const std::string log = read_file(store_log());
    std::size_t n = 0;
    for (std::size_t at = log.find("/?source=desktop"); at != std::string::npos;
         at = log.find("/?source=desktop", at + 1)) {
      ++n;
    }
    return n;
  }
  bool shows(const rect& r, int dx, int dy, rgb colour) {
    return is_near(m_x->pixel_at(r.x + dx, r.y + dy), colour, 6);
  }

  std::unique_ptr<x_session> m_x = std::make_unique<x_session>(1600, 1000);
  temp_dir m_home, m_certs;
  std::unique_ptr<child_process> m_namespace;
  std::unique_ptr<child_process> m_store;
  std::unique_ptr<app_under_test> m_app;  // the program on a store page (open_store_page)
  Window m_window = 0;
  rect m_frame;
};

TEST_F(store_round_trip_test, opens_the_store_then_offers_the_saved_copy_when_it_is_down) {
  ASSERT_NO_FATAL_FAILURE(start_store());
  {
    auto app = start_app();
    Window w = app->main_window();
    ASSERT_NE(w, 0u);
    rect r = m_x->geometry_of(w);
    const rgb store_colour{0x88, 0x44, 0xaa};
    EXPECT_TRUE(eventually(
        [&] { return is_near(m_x->pixel_at(r.x + 40, r.y + 40), store_colour, 4); }, 30s))
        << "the store never showed\n"
        << app->process().stderr_text();
    const std::string requests = read_file(store_log());
    EXPECT_EQ(requests.rfind("/manifest.webmanifest?ping=", 0), 0u) << requests;
    EXPECT_NE(requests.find("\n/?source=desktop\n"), std::string::npos) << requests;
    m_x->close_window(w);
    EXPECT_EQ(app->process().wait(20s), 0);
  }

  m_store.reset();  // the store goes down
  auto app = start_app();
  Window w = app->main_window();
  ASSERT_NE(w, 0u);
  rect r = m_x->geometry_of(w);
  const int column = r.x + r.width / 2 - 100;
  const rgb retry_colour{0x12, 0x32, 0x27}, saved_copy_colour{0xff, 0xff, 0xff};
  EXPECT_TRUE(eventually(
      [&] { return m_x->longest_run(column, r.y, r.y + r.height, retry_colour, 5) >= 30; }, 30s))
      << "no offline page\n"
      << app->process().stderr_text();
  EXPECT_GE(m_x->longest_run(column, r.y, r.y + r.height, saved_copy_colour, 2), 30)
      << "no saved-copy button";
  m_x->save_screenshot(m_home.path() + "/saved-copy.png");
}

TEST_F(store_round_trip_test, the_store_asks_for_a_permission_and_the_answer_is_kept) {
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
    // the next run asks.
    m_x->save_screenshot("/tmp/kasbelo-before-menu.png");
    right_click_at(r.x + r.width / 2, r.y + r.height / 2);
    press("Up");
    press("Return");
    const rgb grey{0x77, 0x77, 0x77};
    EXPECT_TRUE(eventually([&] { return shows(r, 20, 20, grey); }, 10s))
        << "still remembered after the menu";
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
TEST_F(store_round_trip_test, a_closed_question_answers_no_and_the_keys_go_back_to_the_field) {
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
TEST_F(store_round_trip_test, a_clipboard_question_never_holds_the_page) {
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

TEST_F(store_round_trip_test, another_origin_is_refused_without_a_question) {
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

TEST_F(store_round_trip_test, a_store_link_while_the_store_is_down_shows_the_offline_page) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("link"));
  auto& app = m_app;
  const rect r = m_frame;

  m_store.reset();  // the line drops
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);
  const rgb page{0xfa, 0xfa, 0xf3};
  const int column = r.x + r.width / 2 - 100;
  ASSERT_TRUE(eventually(
      [&] {
        return shows(r, 20, 20, page) &&
               m_x->longest_run(column, r.y, r.y + r.height, ink, 5) >= 30;
      },
      30s))
      << "no offline page\n"
      << app->process().stderr_text();
  m_x->save_screenshot(m_home.path() + "/offline-after-link.png");

  ASSERT_NO_FATAL_FAILURE(start_store("link"));  // the line is back
  const std::vector<int> retry = run_middles(column, r.y, r.y + r.height, ink, 30);
  ASSERT_FALSE(retry.empty());
  m_x->click_at(column, retry.front());
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, purple); }, 30s))
      << "retry did not return to the store\n"
      << app->process().stderr_text();
}

// A store page that sends the window, with no click, where no load can succeed must not start an
// endless round of failure, start page, probe, store and failure again: the window stops on a
// notice with a retry, and each retry costs at most one more round.
TEST_F(store_round_trip_test, a_store_that_sends_the_window_where_loads_fail_starts_no_loop) {
  const struct {
    const char* page;
    const char* said;  // what the program writes on standard error for it
  } rows[] = {{"to-untrusted", "certificate"}, {"to-refused", "could not be reached"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.page);
    temp_dir home;
    m_store.reset();
    std::filesystem::remove(store_log());
    ASSERT_NO_FATAL_FAILURE(start_store(row.page));
    auto app = start_app(home.path());
    const Window w = app->main_window();
    ASSERT_NE(w, 0u);
    const rect r = m_x->geometry_of(w);
    ASSERT_TRUE(eventually([&] { return start_url_requests() >= 1 && retry_button(r); }, 30s))
        << "no retry shown\n"
        << app->process().stderr_text();
    // Left alone, the window stays where it is: no further round reaches the store.
    const std::size_t rounds = start_url_requests();
    EXPECT_LE(rounds, 2u) << read_file(store_log());
    EXPECT_FALSE(eventually([&] { return start_url_requests() > rounds; }, 4s))
        << "the store was asked again with no click:\n"
        << read_file(store_log());
    EXPECT_TRUE(retry_button(r)) << "the retry went away";
    EXPECT_NE(app->process().stderr_text().find(row.said), std::string::npos)
        << app->process().stderr_text();

    // Each retry is one more round at most, and ends on the retry again.
    for (int click = 1; click <= 2; ++click) {
      const auto button = retry_button(r);
      ASSERT_TRUE(button);
      const std::size_t before = start_url_requests();
      m_x->click_at(button->first, button->second);
      ASSERT_TRUE(eventually([&] { return start_url_requests() > before; }, 20s))
          << "the retry did not go back to the store";
      ASSERT_TRUE(eventually([&] { return retry_button(r).has_value(); }, 20s));
      EXPECT_FALSE(eventually([&] { return start_url_requests() > before + 1; }, 3s))
          << read_file(store_log());
    }

    // Once the store is mended, the retry brings it back.
    m_store.reset();
    ASSERT_NO_FATAL_FAILURE(start_store("store"));
    const auto button = retry_button(r);
    ASSERT_TRUE(button);
    m_x->click_at(button->first, button->second);
    EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, purple); }, 30s))
        << app->process().stderr_text();
    m_x->close_window(w);
    EXPECT_EQ(app->process().wait(20s), 0);
  }
}

// The merchant keeps their place: the offline page's retry after a failed store page goes back
// to that page, not to the store's home.
TEST_F(store_round_trip_test, retry_after_a_failed_page_returns_to_it) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("history"));
  const rect r = m_frame;
  m_store.reset();                                       // the line drops
  m_x->click_at(r.x + r.width / 2, r.y + r.height / 2);  // the link to the second page
  ASSERT_TRUE(eventually([&] { return retry_button(r).has_value(); }, 30s))
      << "no offline page\n"
      << m_app->process().stderr_text();
  ASSERT_NO_FATAL_FAILURE(start_store("history"));  // the line is back
  const auto button = retry_button(r);
  ASSERT_TRUE(button);
  m_x->click_at(button->first, button->second);
  const rgb second_page{0x22, 0x88, 0xaa};
  EXPECT_TRUE(eventually([&] { return shows(r, 40, 40, second_page); }, 30s))
      << "the retry went elsewhere:\n"
      << read_file(store_log()) << m_app->process().stderr_text();
}

TEST_F(store_round_trip_test, browser_keys_reload_and_find_unless_the_page_takes_them) {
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

TEST_F(store_round_trip_test, history_full_screen_and_print_keys) {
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
  EXPECT_TRUE(eventually([&] { return m_x->count_windows(app->process().pid()) == 2; }, 20s))
      << "Ctrl+P: no print dialog\n"
      << app->process().stderr_text();
  press("Escape");
  EXPECT_TRUE(eventually([&] { return m_x->count_windows(app->process().pid()) == 1; }, 20s))
      << "the print dialog did not close";
  EXPECT_TRUE(shows(r, 40, 40, teal));
}

// A receipt opens at its size, over the till (not in a corner of the screen).
TEST_F(store_round_trip_test, a_receipt_popup_opens_at_the_size_it_asked_for) {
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

// Downloads share one compact bar: the latest, whose "Open" opens its own file.
TEST_F(store_round_trip_test, two_downloads_of_one_name_keep_both_in_one_bar) {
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
TEST_F(store_round_trip_test, a_page_starts_one_download_on_its_own_and_asks_for_more) {
  const std::string folder = m_home.path() + "/Downloads";
  ASSERT_NO_FATAL_FAILURE(open_store_page("flood"));
  auto files = [&] {
    std::size_t n = 0;
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
      n += e.path().filename().string().starts_with("report") ? 1 : 0;
    }
    return n;
  };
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

// The bar of a running download cancels it; a failed one offers to try again.
TEST_F(store_round_trip_test, a_running_download_can_be_cancelled_and_a_failed_one_retried) {
  ASSERT_NO_FATAL_FAILURE(open_store_page("one-slow"));
  const rect r = m_frame;
  const std::string folder = m_home.path() + "/Downloads";
  const int band = r.y + r.height - 120;
  // The bar's white buttons sit at its left end: its close button, then "Cancel" while the
  // download runs, "Try again" after it failed. The middle of the second one, if it shows.
  auto bar_button = [&]() -> std::optional<std::pair<int, int>> {
    std::vector<std::pair<int, int>> buttons;  // column ranges; text splits none of them
    for (int x = r.x; x < r.x + r.width / 2; ++x) {
      if (run_middles(x, band, r.y + r.height, white, 8).empty()) continue;
      if (!buttons.empty() && x - buttons.back().second < 6) {
        buttons.back().second = x;
      } else {
        buttons.emplace_back(x, x);
      }
    }
    if (buttons.size() < 2) return std::nullopt;
    const int middle = (buttons[1].first + buttons[1].second) / 2;
    const std::vector<int> ys = run_middles(buttons[1].first + 2, band, r.y + r.height, white, 8);
    if (ys.empty()) return std::nullopt;
    return std::pair{middle, ys.front()};
  };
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
TEST_F(store_round_trip_test, a_failed_download_says_so_and_a_large_one_shows_its_progress) {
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
