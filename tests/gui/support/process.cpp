// SPDX-License-Identifier: MIT
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs child programs for the tests and keeps what they print. Each child is spawned in a process
// group of its own, reads /dev/null and writes stdout and stderr to two files in the temporary
// folder, so it cannot block on a full pipe and its output can be read while it runs. Whichever of
// wait() and kill_now() reaps the child first stores its status in m_status, which later calls
// reuse. The destructor ends the group before it unlinks the files.
extern char** environ;

namespace kasbelo::testing {

namespace {

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text, bool executable) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The unnamed stream closes at the end of this statement, so the text is on file before the mode
  // changes.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) chmod(path.c_str(), 0755);
}

temp_dir::temp_dir() {
  // mkdtemp replaces the X's in place, so the buffer must be writable and afterwards holds the
  // real folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "kasbelo-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

child_process::child_process(std::vector<std::string> argv,
                             const std::map<std::string, std::string>& env) {
  static int serial = 0;
  const std::string stem = std::filesystem::temp_directory_path().string() + "/kasbelo-child-" +
                           std::to_string(getpid()) + "-" + std::to_string(++serial);
  m_out_path = stem + ".out";
  m_err_path = stem + ".err";

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Applied after the inherited variables, so that a key in both takes the caller's value.
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  env_strings.reserve(merged.size());
  for (const auto& [k, v] : merged) env_strings.push_back(std::string(k).append("=").append(v));
  std::vector<char*> envp, args;
  // These are pointers into env_strings and argv: neither may change until the spawn has returned.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, m_out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, m_err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that killing it also ends WebKit's helper processes.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid becomes the group id, which lets kill_now() address the
  // group as -m_pid.
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawnp(&m_pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

child_process::~child_process() {
  kill_now();
  unlink(m_out_path.c_str());
  unlink(m_err_path.c_str());
}

std::optional<int> child_process::wait(std::chrono::milliseconds deadline) {
  // A reaped pid may be given to another process, so it is not waited for again.
  if (m_status) return m_status;
  eventually(
      [&] {
        int raw = 0;
        if (waitpid(m_pid, &raw, WNOHANG) == m_pid) m_status = decode_status(raw);
        return m_status.has_value();
      },
      deadline);
  return m_status;
}

bool child_process::is_running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

void child_process::kill_now() {
  // Without a child, -m_pid would address something else: 0 is the caller's own group.
  if (m_pid <= 0) return;
  if (m_status) {
    // The program ended by itself: let its helpers (WebKit's network process
    // writing local storage, say) finish as they would for a user.
    eventually([&] { return ::kill(-m_pid, 0) != 0; }, std::chrono::seconds(15));
  }
  ::kill(-m_pid, SIGKILL);  // the group: WebKit's web and network processes too
  // Reaps the killed child so that no zombie stays behind.
  if (!m_status) {
    int raw = 0;
    if (waitpid(m_pid, &raw, 0) == m_pid) m_status = decode_status(raw);
  }
}

std::string child_process::stderr_text() const { return read_file(m_err_path); }
std::string child_process::stdout_text() const { return read_file(m_out_path); }

}  // namespace kasbelo::testing
