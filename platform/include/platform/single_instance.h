// SPDX-License-Identifier: MIT
// The single-instance guard: one running copy per user. A second launch hands its
// working directory and command line to the running copy, whose activation
// callback decides what to do with them, and ends with status 0 before it has
// made any window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"

namespace platform {

// Called on the running copy's main thread for each forwarded launch.
using activation_callback = std::function<void(app& application, std::vector<std::string> arguments,
                                               std::string working_directory)>;

// The guard as a plugin: it checks for a running copy while plugins are initialised.
std::unique_ptr<plugin> make_single_instance_guard(activation_callback on_activation);

// How long a second copy waits for the running copy to take its launch.
inline constexpr int forward_timeout_ms = 10000;
// How long a second copy that finds the running copy still starting looks again
// for its activation endpoint, and how often.
inline constexpr int endpoint_search_ms = 5000;
inline constexpr int endpoint_retry_min_ms = 10;
inline constexpr int endpoint_retry_max_ms = 25;

}  // namespace platform
