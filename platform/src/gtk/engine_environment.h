// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace platform::gtk {

// Environment variables the shell sets in its own process to tune GDK and WebKit. They are meant
// for the shell and its web processes only: programs that links are opened with get the user's
// environment without them.
//
// Sets `name` to `value` unless the user has set it already (their value is kept, and passed on).
// Call before the display is opened and before any other thread runs.
void set_engine_variable(const char* name, const char* value);

// The names that set_engine_variable() did set.
const std::vector<std::string>& engine_variables();

}  // namespace platform::gtk
