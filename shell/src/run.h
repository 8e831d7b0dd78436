// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>

namespace kasbelo {

// The context is built on a thread of its own with a large stack, away from
// the main thread's 1 MiB.
inline constexpr std::size_t context_thread_stack_size = std::size_t{8} * 1024 * 1024;
inline constexpr std::string_view context_thread_name =
    "creating the generated application context";

// Assembles the application and runs it; returns the status the process ends with once the
// event loop stops (the loop's own: 0, or 101 after a failure it ended on).
int run();

}  // namespace kasbelo
