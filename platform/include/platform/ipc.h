// SPDX-License-Identifier: MIT
// The channel from pages to native commands: one HTTP-like request per call,
// answered with JSON. Pure: each backend feeds it what its engine reports.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/context.h"

namespace platform {

// The internal scheme of the channel: "ipc://localhost/<group>/<command>" on
// Linux, "http://ipc.localhost/<group>/<command>" on Windows.
inline constexpr std::string_view ipc_scheme = "ipc";

// One request to the channel as the engine reports it. Everything here comes
// from the engine, never from what the page wrote into the body.
struct ipc_request {
  std::string_view method;                 // e.g. "POST"
  std::string_view path;                   // the URL's path, e.g. "/app/version"
  std::optional<std::string_view> origin;  // the Origin header; nullopt when the engine set none
  std::string_view window_label;           // the window of the requesting web view; "" if none
  std::string_view body;                   // the request body's bytes
  // False when the engine reported no body at all. The page's bridge always sends one ({} for
  // no arguments), so a missing body is one the engine lost (WebView2 has dropped POST bodies):
  // refused rather than run without its arguments.
  bool has_body = true;
};

// The answer: a status, a JSON body and the headers to send with it.
struct ipc_response {
  int status = 200;
  std::string body;  // {"result": …} on success, {"error": "…"} otherwise
  std::vector<std::pair<std::string, std::string>> headers;
};

// The system folders a backend knows; the application's own are derived from them.
enum class base_folder {
  home,
  data,        // per-user application data (roaming on Windows)
  local_data,  // per-user application data kept on this machine
  config,
  cache,
  documents,
  downloads,
  pictures,
  videos,
  music,
  desktop,
  public_share,
  templates,
  runtime,
  temp,
  executable,  // the folder that holds the running executable
};

// What the channel needs of the running application beyond the context.
class ipc_host {
 public:
  virtual ~ipc_host() = default;
  // The window with this label, or nullptr.
  virtual window* find_window(std::string_view label) = 0;
  // Labels of every open window, in the order they were made.
  virtual std::vector<std::string> window_labels() = 0;
  // A system folder, or nullopt when this system has none.
  virtual std::optional<std::string> base_folder_path(base_folder which) = 0;
};

// Answers one request: the caller must be a window of this application showing
// a page of `local_origin`, the command must be granted to that window (see
// decide_command), and then it runs. Refusals answer 403, malformed requests
// 400, granted commands without a use here 501.
ipc_response answer_ipc_request(const context& ctx, std::string_view local_origin,
                                const ipc_request& request, ipc_host& host);

}  // namespace platform
