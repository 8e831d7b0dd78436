// SPDX-License-Identifier: MIT
// First run with the store up: the start page opens the store and remembers it.
// Second run with the store down: the offline page offers the saved copy.
#include <gtest/gtest.h>
#include <unistd.h>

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

class store_round_trip_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for private network and mount namespaces";
    if (!run_quietly({"unshare", "--net", "--mount", "true"})) {
      GTEST_SKIP() << "unshare is not allowed here";
    }
    const std::string d = m_certs.path();
    write_file(d + "/server.ext",
               "subjectAltName=DNS:" KASBELO_STORE_HOST "\nextendedKeyUsage=serverAuth\n");
    ASSERT_TRUE(run_quietly(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
         "-out", d + "/ca.crt", "-days", "2", "-subj", "/CN=Kasbelo Test Authority", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
    ASSERT_TRUE(
        run_quietly({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/store.key",
                     "-out", d + "/store.csr", "-subj", "/CN=" KASBELO_STORE_HOST}));
    ASSERT_TRUE(run_quietly({"openssl", "x509", "-req", "-in", d + "/store.csr", "-CA",
                             d + "/ca.crt", "-CAkey", d + "/ca.key", "-CAcreateserial", "-out",
                             d + "/store.crt", "-days", "2", "-extfile", d + "/server.ext"}));
    write_file(d + "/hosts",
               "127.0.0.1 localhost\n" + std::string(store_address) + " " KASBELO_STORE_HOST "\n");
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

  void start_store() {
    m_store = std::make_unique<child_process>(
        in_namespace({"python3", FIXTURE_DIR "/fake_store.py", m_certs.path() + "/store.crt",
                      m_certs.path() + "/store.key", store_log(), std::string(store_address)}));
    ASSERT_TRUE(
        eventually([&] { return m_store->stdout_text().find("ready") != std::string::npos; }, 20s))
        << m_store->stderr_text();
  }
  std::string store_log() const { return m_certs.path() + "/store.log"; }

  std::unique_ptr<app_under_test> start_app() {
    // nsenter enters the namespace and becomes the program: the window's process is its own.
    auto argv = in_namespace({build_path("shell/kasbelo")});
    return std::make_unique<app_under_test>(*m_x, argv.front(), m_home.path(),
                                            std::map<std::string, std::string>{},
                                            std::vector<std::string>(argv.begin() + 1, argv.end()));
  }

  std::unique_ptr<x_session> m_x = std::make_unique<x_session>(1600, 1000);
  temp_dir m_home, m_certs;
  std::unique_ptr<child_process> m_namespace;
  std::unique_ptr<child_process> m_store;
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

}  // namespace
}  // namespace kasbelo::testing
