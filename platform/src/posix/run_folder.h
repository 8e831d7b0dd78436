// SPDX-License-Identifier: MIT
// Private folders of one run of the program in a shared folder, such as the system's temporary
// one, that the next run tidies when this one could not.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::posix {

// Makes a new folder "<prefix><pid>-XXXXXX" (mode 0700) in `parent`, after removing the folders
// of that shape which belong to this user and whose process is gone (a run that was killed
// leaves its folder behind). nullopt when the folder cannot be made.
std::optional<std::filesystem::path> make_run_folder(const std::filesystem::path& parent,
                                                     std::string_view prefix);

}  // namespace platform::posix
