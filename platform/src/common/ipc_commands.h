// SPDX-License-Identifier: MIT
// The native commands this program answers, by "group.command": what runs once the channel's
// gate (ipc_dispatch.cpp) has let a call through. A new native command goes in the table of
// ipc_commands.cpp and, for the windows that may call it, in the program's grants.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ipc.h"

namespace platform::detail {

// A command's outcome before it becomes a response.
struct command_outcome {
  int status = 200;
  nlohmann::json value;  // the result, or the error message
};

// What a command sees of its call.
struct call_scope {
  const context& ctx;
  ipc_host& host;
  window& caller;
  const nlohmann::json& arguments;
};

using command_fn = std::function<command_outcome(const call_scope&)>;

// The command called `name` ("group.command"), or nothing when this program has none.
const command_fn* find_command(std::string_view name);

}  // namespace platform::detail
