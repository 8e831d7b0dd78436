// SPDX-License-Identifier: MIT
// Answers a page's request on the channel: who calls (a known window showing a page of the local
// origin), whether the command gate lets it (command_gate.h), the command itself
// (ipc_commands.cpp), and the answer written as the channel sends it.
#include "common/ipc_commands.h"
#include "common/ipc_request.h"
#include "platform/ipc.h"

namespace platform {

namespace {

using nlohmann::json;

ipc_response respond(int status, const json& body, bool is_readable_by_caller,
                     std::string_view local_origin) {
  ipc_response r;
  r.status = status;
  // Invalid UTF-8 from a page (a path, say) is replaced rather than thrown on.
  r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  // Only the local origin may read an answer; every other page gets it opaque.
  if (is_readable_by_caller) r.headers.emplace_back("Access-Control-Allow-Origin", local_origin);
  return r;
}

ipc_response refuse(int status, std::string message, bool readable, std::string_view origin) {
  return respond(status, {{"error", std::move(message)}}, readable, origin);
}

}  // namespace

ipc_response answer_ipc_request(const context& ctx, std::string_view local_origin,
                                const ipc_request& request, ipc_host& host) {
  // Who calls comes from the engine alone: the Origin header it set and the web
  // view the request came from. Requests without an Origin (images, frames,
  // no-cors fetches, navigations) cannot prove theirs.
  const bool is_local = request.origin && *request.origin == local_origin;
  if (!is_local) {
    return refuse(403,
                  "native commands may be called only by pages of " + std::string(local_origin) +
                      ", with fetch in cors mode",
                  false, local_origin);
  }
  window* caller = request.window_label.empty() ? nullptr : host.find_window(request.window_label);
  if (!caller) {
    return refuse(403, "native commands may be called only from the application's own windows",
                  true, local_origin);
  }

  if (!request.has_body && request.method == "POST") {
    return refuse(400, "the request carried no body; send {} for a command without arguments", true,
                  local_origin);
  }
  auto call = detail::decode_ipc_call(request.method, request.path, request.body);
  if (!call) return refuse(400, call.failure().message, true, local_origin);
  const std::string name = call->group + "." + call->command;

  if (decide_command(ctx.grants, call->group, call->command, request.window_label, is_local) !=
      policy::allow) {
    return refuse(403,
                  "the command " + name + " is not granted to the window '" +
                      std::string(request.window_label) + "'",
                  true, local_origin);
  }

  if (const auto* run = detail::find_command(name)) {
    detail::command_outcome out = (*run)(detail::call_scope{ctx, host, *caller, call->arguments});
    if (out.status == 200)
      return respond(200, {{"result", std::move(out.value)}}, true, local_origin);
    return respond(out.status, {{"error", std::move(out.value)}}, true, local_origin);
  }
  return refuse(501, "the command " + name + " is not supported by this program", true,
                local_origin);
}

}  // namespace platform
