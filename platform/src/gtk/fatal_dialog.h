// SPDX-License-Identifier: MIT
// Fatal failures told on Linux as on Windows: one Arabic, right-to-left window titled with the
// program's name and the same words (common/fatal_failure.h), and the same line in kasbelo.log
// in the profile folder, before fatal() ends the process with status 101.
#pragma once

#include <filesystem>

namespace platform::gtk {

// From now on, a fatal() on the main thread is told in a window (the display must be open) and
// logged in `profile_folder`/kasbelo.log before the process ends.
void tell_fatal_failures(std::filesystem::path profile_folder);

}  // namespace platform::gtk
