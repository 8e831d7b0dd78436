// SPDX-License-Identifier: MIT
#include "common/ipc_request.h"

namespace platform::detail {

namespace {

// Group and command names are lower-case ASCII words joined by underscores, so
// they need no decoding and are safe to repeat in an answer.
bool is_name(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

result<ipc_call> decode_ipc_call(std::string_view method, std::string_view path,
                                 std::string_view body) {
  if (method != "POST") return error{"the channel takes POST requests only"};

  // "/<group>/<command>", nothing before, between or after.
  if (!path.starts_with('/')) return error{"the request path must be /<group>/<command>"};
  path.remove_prefix(1);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) {
    return error{"the request path must be /<group>/<command>"};
  }
  const std::string_view group = path.substr(0, slash), command = path.substr(slash + 1);
  if (!is_name(group) || !is_name(command)) {
    return error{
        "the request path must be /<group>/<command>, in lower-case letters, digits "
        "and underscores"};
  }

  if (body.size() > ipc_body_limit) return error{"the request body is larger than 64 KiB"};
  nlohmann::json arguments = nlohmann::json::object();
  if (!body.empty()) {
    arguments = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return error{"the request body is not valid JSON"};
    if (!arguments.is_object()) {
      return error{"the request body must be a JSON object of arguments"};
    }
  }
  return ipc_call{std::string(group), std::string(command), std::move(arguments)};
}

}  // namespace platform::detail
