// SPDX-License-Identifier: MIT
#include "recorded_lines.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace kasbelo::testing {

// Reads a file into one string per line, and can read it again every 20 ms until enough lines are
// there. A file that cannot be opened gives no lines, so waiting may start before the file exists.
std::vector<std::string> recorded_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> wait_for_recorded_lines(const std::filesystem::path& file,
                                                 std::size_t count) {
  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  auto lines = recorded_lines(file);
  while (lines.size() < count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
    lines = recorded_lines(file);
  }
  return lines;
}

}  // namespace kasbelo::testing
