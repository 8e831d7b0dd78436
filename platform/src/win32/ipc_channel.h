// SPDX-License-Identifier: MIT
// The page-to-native channel on WebView2: WebResourceRequested on "http://ipc.localhost/*".
// Who calls is what WebView2 reports (the request's Origin header and the web view it came
// from); the plain dispatcher decides, and this adapter only reads and answers the event.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "com.h"
#include "local_origin.h"
#include "platform/ipc.h"

namespace platform::win32 {

// Where the channel is reached from pages: "http://ipc.localhost/<group>/<command>".
inline constexpr std::string_view ipc_origin = "http://ipc.localhost";
// The same channel under the local origin: "<local origin>/ipc/<group>/<command>". A local
// page's call there is same-origin, so its body reaches WebResourceRequested; the body of a
// cross-origin POST (to ipc_origin) may not (runtime tracker #2943).
inline constexpr std::string_view ipc_local_path = "/ipc";

// The request path of a channel URI ("/app/version"), without query or fragment, under either
// origin; nullopt for any other URI, so that the event leaves it alone.
std::optional<std::string> ipc_path_of(std::string_view uri, std::string_view local_origin);

// WebResourceRequested for the channel: builds the request from the event (method, path,
// Origin header, at most one byte more than the body limit) with `window_label` as the
// caller (empty for a web view that is no window of ours) and answers what the dispatcher
// says, with its status and headers. `*answered` (if given) says whether it was the channel's.
HRESULT on_ipc_request(ICoreWebView2WebResourceRequestedEventArgs* args,
                       std::string_view window_label, const context& ctx,
                       std::string_view local_origin, ipc_host& host,
                       const response_factory& make_response, bool* answered = nullptr);

}  // namespace platform::win32
