// SPDX-License-Identifier: MIT
// "Is this ours?": whether a URL belongs to one of the program's own origins (its pages, its
// channel), and whether a request for them comes from a page of another origin. Asked by the
// core and both backends, always through these parsed checks: a prefix test on the text admits
// `http://kasbelo.localhost.example.com/`. Pure: no platform header.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url.h"

namespace platform::detail {

// Whether `candidate` is a URL of `origin` ("scheme://host[:port]"): the same scheme, host and
// port once both are parsed (case, default ports and a host's trailing dot as the URL parser
// reads them; user-info never makes a URL ours). False for anything the parser refuses.
bool is_local_url(std::string_view candidate, std::string_view origin);
bool is_local_url(const url::url& candidate, std::string_view origin);

// What a request to one of the program's origins says about who made it: its Origin, Referer
// and Sec-Fetch-Site headers as the engine hands them over, and whether it is the document of a
// top-level navigation that the program itself started (the engine may hand that over before
// its network stack adds the Sec-Fetch-* headers).
struct request_initiator {
  std::optional<std::string> origin, referer, sec_fetch_site;
  bool is_programs_own_document = false;
};

// Whether a request to `origin` comes from anywhere but `origin` itself: by its Origin header;
// without one by its Referer; with neither (a frame or an image with no-referrer, a no-cors
// load) it is served only when Sec-Fetch-Site says "same-origin" or "none" (the user's or the
// program's own navigation), or when it is the program's own top-level document.
bool is_foreign_request(const request_initiator& from, std::string_view origin);

// Headers that every response of the local origin carries, whatever the asset table answers: no
// page of another origin may frame it or embed its files (what a backend's own checks miss, the
// engine still refuses to show).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3>
    local_isolation_headers = {{
        {"Content-Security-Policy", "frame-ancestors 'self'"},
        {"X-Frame-Options", "SAMEORIGIN"},
        {"Cross-Origin-Resource-Policy", "same-origin"},
    }};

// Appends local_isolation_headers to a response's `headers`.
inline void add_local_isolation_headers(std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [name, value] : local_isolation_headers) headers.emplace_back(name, value);
}

}  // namespace platform::detail
