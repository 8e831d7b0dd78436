// SPDX-License-Identifier: MIT
#include "app_under_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

namespace kasbelo::testing {

// Runs a program with its profile folders under a given home, collects its complaints, and
// prepares what tests need around it. The constructor sets the environment and starts the process,
// main_window finds its window by pid, and the destructor stops it and turns logged warnings into
// test failures. register_link_recorder writes into the same data and config folders that the
// constructor names, so both must be given the same home.
app_under_test::app_under_test(x_session& x, const std::string& executable, const std::string& home,
                               const std::map<std::string, std::string>& extra_env,
                               std::vector<std::string> arguments)
    : m_x(x) {
  std::map<std::string, std::string> env{
      {"DISPLAY", x.display_name()},
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/data"},
      {"XDG_CACHE_HOME", home + "/cache"},
      {"XDG_CONFIG_HOME", home + "/config"},
      {"XDG_RUNTIME_DIR", home + "/runtime"},
      // No session bus here: keep GIO and WebKit from looking for one.
      {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
      {"GIO_USE_VFS", "local"},
      {"NO_AT_BRIDGE", "1"},
  };
  std::filesystem::create_directories(home + "/runtime");
  // Applied after the defaults, so a caller's value replaces one of the same name.
  for (const auto& [k, v] : extra_env) env[k] = v;
  arguments.insert(arguments.begin(), executable);
  m_process = std::make_unique<child_process>(std::move(arguments), env);
}

app_under_test::~app_under_test() {
  // Stopped before its output is read, so the scan also covers what was written up to the end.
  m_process->kill_now();
  std::istringstream lines(m_process->stderr_text());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("CRITICAL **") != std::string::npos ||
        line.find("WARNING **") != std::string::npos) {
      ADD_FAILURE() << "the program warned: " << line;
    }
  }
}

// A missing window is recorded as a non-fatal failure and gives 0, so the caller has to check for
// 0 before using the result.
Window app_under_test::main_window(std::chrono::milliseconds deadline) {
  auto w = m_x.wait_for_window("Kasbelo", m_process->pid(), deadline);
  if (!w) {
    ADD_FAILURE() << "no Kasbelo window appeared; stderr:\n" << m_process->stderr_text();
    return 0;
  }
  return *w;
}

void register_link_recorder(const std::string& home) {
  // The environment first: once a URL is recorded, its launch's environment is complete.
  const std::string environment = home + "/environment.txt";
  // The environment goes to a .part file that is then renamed, so a reader never finds it half
  // written. The pipeline's status is that of sort, so the rename happens even when grep matches
  // no variable, leaving an empty file. URLs are appended, one line per launch.
  write_file(home + "/recorder.sh",
             "#!/bin/sh\nenv | grep -E '^(GDK_GL|WEBKIT_)' | LC_ALL=C sort > '" + environment +
                 ".part' && mv '" + environment + ".part' '" + environment +
                 "'\nprintf '%s\\n' \"$1\" >> '" + home + "/recorded.txt'\n",
             true);
  std::string types, defaults;
  // Each type goes into two lists: `types`, split by semicolons, says what the recorder can open,
  // and `defaults`, one line each, makes it the handler chosen.
  for (const char* scheme : {"http", "https", "mailto", "tel", "file", "zoommtg"}) {
    types += std::string("x-scheme-handler/") + scheme + ";";
    defaults += std::string("x-scheme-handler/") + scheme + "=kasbelo-recorder.desktop\n";
  }
  // Downloaded files (the tests' are CSV) and folders.
  for (const char* type : {"text/csv", "inode/directory"}) {
    types += std::string(type) + ";";
    defaults += std::string(type) + "=kasbelo-recorder.desktop\n";
  }
  write_file(home + "/data/applications/kasbelo-recorder.desktop",
             "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + home +
                 "/recorder.sh %u\nMimeType=" + types + "\nNoDisplay=true\n");
  write_file(home + "/config/mimeapps.list", "[Default Applications]\n" + defaults);
}

void private_network_test::SetUp() {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
}

// The script is what gets started; the server, its argument and the full path of the program are
// handed to it in that order.
std::unique_ptr<app_under_test> private_network_test::start_in_private_network(
    const std::string& server, const std::string& server_argument, const std::string& executable) {
  return std::make_unique<app_under_test>(
      *s_x, KASBELO_GUI_SUPPORT_DIR "/in_private_network.sh", m_home.path(),
      std::map<std::string, std::string>{},
      std::vector<std::string>{server, server_argument, build_path(executable)});
}

std::string test_server_folder() { return KASBELO_GUI_SUPPORT_DIR; }

std::string build_path(const std::string& relative) {
  return std::string(KASBELO_BINARY_DIR) + "/" + relative;
}

}  // namespace kasbelo::testing
