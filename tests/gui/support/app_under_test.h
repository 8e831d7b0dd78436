// SPDX-License-Identifier: MIT
// One run of a Kasbelo executable in a private X session, with its own
// profile and handler folders so that runs never see the user's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "process.h"
#include "x_session.h"

namespace kasbelo::testing {

class app_under_test {
 public:
  // `home` holds XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME; reuse it to
  // see what an earlier run kept.
  app_under_test(x_session& x, const std::string& executable, const std::string& home,
                 const std::map<std::string, std::string>& extra_env = {},
                 std::vector<std::string> arguments = {});
  // Ends the run and fails the test for each GLib, GTK or WebKit critical or warning it printed.
  ~app_under_test();

  child_process& process() { return *m_process; }
  // The main window once it is mapped; fails the test when it does not appear.
  Window main_window(std::chrono::milliseconds deadline = std::chrono::seconds(30));

 private:
  x_session& m_x;
  std::unique_ptr<child_process> m_process;
};

// A suite of real-window tests: one X session with a window manager for the
// suite, a fresh home folder for each test.
class x_session_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_x = std::make_unique<x_session>(1600, 1000); }
  static void TearDownTestSuite() { s_x.reset(); }
  static inline std::unique_ptr<x_session> s_x;
  temp_dir m_home;
};

// A suite whose program runs beside a web server of its own, the two alone in a network with
// nothing but loopback (in_private_network.sh), so that the server's port is private to the test
// and nothing reaches the outside. Making that network needs root: the suite skips without it.
// A suite's own SetUp() calls this one first and returns when IsSkipped().
class private_network_test : public x_session_test {
 protected:
  void SetUp() override;
  // Starts the web server `server` (a Python script, run as `python3 <server> <ready file>
  // <server_argument>` with test_server.py importable), waits until it listens on
  // 127.0.0.1:8080, then runs the program `executable` (a path in the build folder) beside it.
  std::unique_ptr<app_under_test> start_in_private_network(const std::string& server,
                                                           const std::string& server_argument,
                                                           const std::string& executable);
};

// Where the build put the executables under test (set by CMake).
std::string build_path(const std::string& relative);

// The folder of test_server.py, the module the tests' web servers import.
std::string test_server_folder();

// Makes a recorder the default handler of web, mail and phone links, zoommtg: links (a kind of
// program the store does not usually send people to), CSV files and folders for
// runs that use `home`:
// each URL handed to it is appended as a line to <home>/recorded.txt, and the GDK and WebKit
// switches of its environment are written to <home>/environment.txt.
void register_link_recorder(const std::string& home);

}  // namespace kasbelo::testing
