// SPDX-License-Identifier: MIT
// Decoding of one channel request: "POST /<group>/<command>" with a JSON object
// of arguments as its body (or no body at all).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::detail {

// The largest body the channel reads; arguments are small texts and numbers.
inline constexpr std::size_t ipc_body_limit = std::size_t{64} * 1024;

// A decoded call: names checked to be lower-case words, arguments an object.
struct ipc_call {
  std::string group;
  std::string command;
  nlohmann::json arguments;  // always an object
};

// The call that `method`, `path` and `body` ask for, or an error that says what
// is malformed about them.
result<ipc_call> decode_ipc_call(std::string_view method, std::string_view path,
                                 std::string_view body);

}  // namespace platform::detail
