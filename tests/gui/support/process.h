// SPDX-License-Identifier: MIT
// Real child processes for the GUI tests: started with extra environment,
// their output kept in files, waited for with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kasbelo::testing {

class child_process {
 public:
  // Starts `argv` with the current environment plus `env` (which wins).
  child_process(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {});
  child_process(const child_process&) = delete;
  ~child_process();  // kills the process (and its group) if it still runs

  pid_t pid() const { return m_pid; }
  // The exit status once the process has ended, nullopt when the deadline passed first.
  // A process killed by a signal reports 128 + signal.
  std::optional<int> wait(std::chrono::milliseconds deadline);
  bool is_running();
  void kill_now();
  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
  std::string m_out_path, m_err_path;
};

// A fresh temporary folder, removed with everything in it when this goes away.
class temp_dir {
 public:
  temp_dir();
  temp_dir(const temp_dir&) = delete;
  ~temp_dir();
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Polls `condition` every 20 ms until it holds or the deadline passes.
template <class F>
bool eventually(F condition, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    struct timespec ts {
      0, 20'000'000
    };
    nanosleep(&ts, nullptr);
  }
}

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text, bool executable = false);

}  // namespace kasbelo::testing
