// SPDX-License-Identifier: MIT
#include "tls_store.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace kasbelo::testing {
namespace {

using namespace std::chrono_literals;

// Builds a throwaway certificate authority and store certificate, runs the store and the program
// in one private namespace, and finds controls in the program's window by reading pixels. SetUp
// must finish first, because in_namespace targets the process held in m_namespace; start_store and
// start_app both launch through it. open_store_page ties them together and fills m_app, m_window
// and m_frame. The search helpers rest on find_column and run_middles and return screen
// coordinates, with -1 or an empty optional when nothing matches.
bool run_quietly(std::vector<std::string> argv) {
  child_process p(std::move(argv));
  return p.wait(60s) == 0;
}

}  // namespace

void tls_store_test::SetUp() {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for private network and mount namespaces";
  // Root alone may not be enough, for example in a restricted container, so a trial run of `true`
  // in new namespaces decides.
  if (!run_quietly({"unshare", "--net", "--mount", "true"})) {
    GTEST_SKIP() << "unshare is not allowed here";
  }
  const std::string d = m_certs.path();
  // The certificate names the store host and other.test. The hosts file below also sends
  // untrusted.test to the store, so that name reaches it but doesn't match its certificate.
  write_file(d + "/server.ext", "subjectAltName=DNS:" KASBELO_STORE_HOST
                                ",DNS:other.test\nextendedKeyUsage=serverAuth\n");
  ASSERT_TRUE(run_quietly(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key", "-out",
       d + "/ca.crt", "-days", "2", "-subj", "/CN=Kasbelo Test Authority", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
  ASSERT_TRUE(
      run_quietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/store.key",
                   "-out", d + "/store.csr", "-subj", std::string("/CN=") + KASBELO_STORE_HOST}));
  ASSERT_TRUE(run_quietly({"openssl", "x509", "-req", "-in", d + "/store.csr", "-CA", d + "/ca.crt",
                           "-CAkey", d + "/ca.key", "-CAcreateserial", "-out", d + "/store.crt",
                           "-days", "2", "-extfile", d + "/server.ext"}));
  write_file(d + "/hosts", "127.0.0.1 localhost\n" + std::string(store_address) +
                               " " KASBELO_STORE_HOST
                               " other.test untrusted.test\n127.0.0.1 refused.test\n");
  // One namespace for the whole test: the store and both runs of the program share it.
  m_namespace = std::make_unique<child_process>(
      std::vector<std::string>{FIXTURE_DIR "/store_namespace.sh", d + "/hosts", d + "/ca.crt"});
  // Waits for the script to report ready, since nsenter can only join namespaces that already
  // exist.
  ASSERT_TRUE(eventually(
      [&] { return m_namespace->stdout_text().find("ready") != std::string::npos; }, 20s))
      << m_namespace->stderr_text();
}

// Joins the namespaces through the pid of m_namespace, so that process must still be running. The
// "--" ends nsenter's own options, leaving those in `argv` to the command.
std::vector<std::string> tls_store_test::in_namespace(std::vector<std::string> argv) const {
  std::vector<std::string> out{"nsenter", "--target", std::to_string(m_namespace->pid()),
                               "--net",   "--mount",  "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void tls_store_test::start_store(const std::string& page) {
  m_store = std::make_unique<child_process>(
      in_namespace({"python3", std::string(FIXTURE_DIR) + "/fake_store.py",
                    m_certs.path() + "/store.crt", m_certs.path() + "/store.key", store_log(),
                    std::string(store_address), page}),
      std::map<std::string, std::string>{{"PYTHONPATH", test_server_folder()}});
  ASSERT_TRUE(
      eventually([&] { return m_store->stdout_text().find("ready") != std::string::npos; }, 20s))
      << m_store->stderr_text();
}

// app_under_test takes the executable apart from its arguments, so "nsenter" is passed first and
// the rest follows.
std::unique_ptr<app_under_test> tls_store_test::start_app(const std::string& home) {
  // nsenter enters the namespace and becomes the program: the window's process is its own.
  auto argv = in_namespace({build_path("shell/kasbelo")});
  return std::make_unique<app_under_test>(*m_x, argv.front(), home.empty() ? m_home.path() : home,
                                          std::map<std::string, std::string>{},
                                          std::vector<std::string>(argv.begin() + 1, argv.end()));
}

void tls_store_test::open_store_page(const std::string& page) {
  // A failed ASSERT only returns from start_store itself; this wrapper makes it end
  // open_store_page too.
  ASSERT_NO_FATAL_FAILURE(start_store(page));
  m_app = start_app();
  m_window = m_app->main_window();
  ASSERT_NE(m_window, 0u);
  // Measured once, so m_frame holds only while the window keeps its place and size.
  m_frame = m_x->geometry_of(m_window);
  ASSERT_TRUE(eventually([&] { return shows(m_frame, 40, 40, purple); }, 30s))
      << m_app->process().stderr_text();
}

void tls_store_test::press(const std::string& keys) {
  child_process p({"xdotool", "key", "--clearmodifiers", keys}, {{"DISPLAY", m_x->display_name()}});
  p.wait(10s);
}

bool tls_store_test::right_click_at(int x, int y) {
  // Counted before the click, so a popup that was already open isn't taken for the new menu.
  const int popups = m_x->count_popups();
  child_process p(
      {"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"},
      {{"DISPLAY", m_x->display_name()}});
  p.wait(10s);
  return eventually([&] { return m_x->count_popups() > popups; }, 10s);
}

bool tls_store_test::dialog_has_the_keys(Window main) {
  const Window active = m_x->active_window();
  return active != 0 && active != main;
}

void tls_store_test::type(const std::string& text) {
  child_process p({"xdotool", "type", "--delay", "50", text}, {{"DISPLAY", m_x->display_name()}});
  p.wait(20s);
}

// Looks at every `step`-th column only. With the default of 3 the result can lie up to two pixels
// right of the true edge, and a shape one or two pixels wide can be missed.
int tls_store_test::find_column(int left, int right, int top, int bottom, rgb colour, int run,
                                int step) {
  for (int x = left; x < right; x += step) {
    if (m_x->longest_run(x, top, bottom, colour, 4) >= run) return x;
  }
  return -1;
}

std::vector<int> tls_store_test::run_middles(int x, int top, int bottom, rgb colour, int run) {
  std::vector<int> out;
  int start = -1;
  // Goes one row past the last so that a run touching `bottom` is closed as well; that extra row's
  // pixel is never read. A run over rows 100 to 129 closes at y = 130, has length 30 and gives the
  // middle 115.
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

int tls_store_test::allow_button_x(const rect& r) {
  return find_column(r.x, r.x + r.width, r.y, r.y + 120, {0x12, 0x32, 0x27}, 18);
}

std::optional<std::pair<int, int>> tls_store_test::retry_button(const rect& r) {
  const int middle = r.x + r.width / 2;
  const int x = find_column(middle - 150, middle + 150, r.y, r.y + r.height, ink, 30);
  if (x < 0) return std::nullopt;
  // The rows are measured six pixels in from the column found, which may be the button's very
  // edge; the same column is returned as the place to click.
  const std::vector<int> ys = run_middles(x + 6, r.y, r.y + r.height, ink, 30);
  if (ys.empty()) return std::nullopt;
  return std::pair{x + 6, ys.front()};
}

int tls_store_test::remember_box_x(int deny, int y) {
  auto white_run = [&](int x) { return m_x->longest_run(x, y - 12, y + 12, white, 6); };
  int x = deny, quiet = 0;
  // Past the button, to the bar's own colour between it and the box...
  while (x > deny - 300 && quiet < 4) quiet = white_run(--x) >= 4 ? 0 : quiet + 1;
  // ...to the box: a small white square.
  for (; x > deny - 300; --x) {
    const int run = white_run(x);
    // Coming from the right, the first match is near the box's right side, so five pixels less
    // lands inside it. Of the 24 rows looked at, a run over 18 is too tall for the box and one
    // under 8 too short.
    if (run >= 8 && run <= 18) return x - 5;
  }
  return -1;
}

std::optional<std::pair<int, int>> tls_store_test::download_bar_button(const rect& r) {
  const int band = r.y + r.height - 120;
  std::vector<std::pair<int, int>> buttons;  // column ranges; text splits none of them
  for (int x = r.x; x < r.x + r.width / 2; ++x) {
    if (run_middles(x, band, r.y + r.height, white, 8).empty()) continue;
    // Small gaps are bridged: with a range ending at column 40, white at 44 extends it, while
    // white at 46 or later starts a new button.
    if (!buttons.empty() && x - buttons.back().second < 6) {
      buttons.back().second = x;
    } else {
      buttons.emplace_back(x, x);
    }
  }
  if (buttons.size() < 2) return std::nullopt;
  const std::vector<int> ys = run_middles(buttons[1].first + 2, band, r.y + r.height, white, 8);
  if (ys.empty()) return std::nullopt;
  return std::pair{(buttons[1].first + buttons[1].second) / 2, ys.front()};
}

std::size_t tls_store_test::files_named(const std::string& folder, std::string_view prefix) {
  std::size_t n = 0;
  std::error_code ignored;
  // With the error code given, a folder that can't be opened yields an empty range and so a count
  // of 0 instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(folder, ignored)) {
    n += e.path().filename().string().starts_with(prefix) ? 1 : 0;
  }
  return n;
}

std::size_t tls_store_test::start_url_requests() const {
  const std::string log = read_file(store_log());
  std::size_t n = 0;
  // Counts occurrences in the whole log from its beginning, so a test that wants new requests must
  // compare with an earlier count.
  for (std::size_t at = log.find("/?source=desktop"); at != std::string::npos;
       at = log.find("/?source=desktop", at + 1)) {
    ++n;
  }
  return n;
}

bool tls_store_test::shows(const rect& r, int dx, int dy, rgb colour) {
  return is_near(m_x->pixel_at(r.x + dx, r.y + dy), colour, 6);
}

}  // namespace kasbelo::testing
