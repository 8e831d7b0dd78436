// SPDX-License-Identifier: MIT
#pragma once

#include <source_location>
#include <string_view>

namespace platform {

// Exit status of a start-up that could not go on.
inline constexpr int fatal_exit_status = 101;

// Writes one line naming the current thread and the caller's source location,
// then ends the process at once with status 101.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The name that fatal() reports for the calling thread ("main" for the main thread).
std::string_view current_thread_name();

}  // namespace platform
