// SPDX-License-Identifier: MIT
// The request headers Chromium (and so the WebView2 runtime) puts on a request from what the
// request is, instead of what a scenario writes: who initiated it, its mode, method,
// destination and referrer policy. Pure: no Windows header; tested as a table.
//
// Followed: the Fetch standard's "append a request Origin header"
// (https://fetch.spec.whatwg.org/#append-a-request-origin-header), the Referrer Policy
// standard's "determine request's referrer" (https://w3c.github.io/webappsec-referrer-policy/),
// and Fetch Metadata Request Headers (https://w3c.github.io/webappsec-fetch-metadata/), as
// WebView2's WebResourceRequested reference shows them on ICoreWebView2WebResourceRequest's
// Headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kasbelo::engine {

enum class request_mode { navigate, cors, no_cors };

struct fetch_request {
  std::string url;
  // The URL of the document that makes the request; nothing for one the browser starts itself
  // (the program's Navigate, Reload, the user's address bar).
  std::optional<std::string> initiator;
  request_mode mode = request_mode::navigate;
  std::string method = "GET";
  // A referrer policy token; empty for the default, strict-origin-when-cross-origin.
  std::string referrer_policy;
  // Sec-Fetch-Dest: "document", "iframe", "empty", "image", "script", ...
  std::string destination = "document";
  bool user_activated = false;
};

using derived_headers = std::vector<std::pair<std::string, std::string>>;

// Origin, Referer and Sec-Fetch-Site/Mode/Dest/User as Chromium sends them for `request`, in that
// order, each only when it would be sent.
derived_headers derive_fetch_headers(const fetch_request& request);

// The mode named in a scenario ("navigate", "cors", "no-cors"); nullopt for another word.
std::optional<request_mode> parse_request_mode(std::string_view name);

}  // namespace kasbelo::engine
