// SPDX-License-Identifier: MIT
// What the recorder that stands in for the user's browser and mail program wrote: one line a
// URL handed to it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace kasbelo::testing {

std::vector<std::string> recorded_lines(const std::filesystem::path& file);

// The lines once there are `count` of them, or whatever is there after 20 s: the recorder runs
// as a process of its own a little after the hand-off.
std::vector<std::string> wait_for_recorded_lines(const std::filesystem::path& file,
                                                 std::size_t count);

}  // namespace kasbelo::testing
