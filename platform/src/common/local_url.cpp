// SPDX-License-Identifier: MIT
#include "common/local_url.h"

namespace platform::detail {

namespace {

// Scheme, host and port as the parser wrote them (lower case, IDNA, a default port left out, a
// trailing dot kept: the engines treat "host." as another origin too). Compared part by part
// rather than by url::origin(), which is opaque ("null") for the kasbelo: scheme.
bool same_origin(const url::url& a, const url::url& b) {
  return a.scheme() == b.scheme() && a.host() && b.host() && *a.host() == *b.host() &&
         a.port() == b.port();
}

}  // namespace

bool is_local_url(const url::url& candidate, std::string_view origin) {
  // User-info makes a URL that shows our host to a reader but is no page of ours.
  if (!candidate.username().empty() || !candidate.password().empty()) return false;
  const auto own = url::parse(origin);
  return own && same_origin(candidate, *own);
}

bool is_local_url(std::string_view candidate, std::string_view origin) {
  const auto parsed = url::parse(candidate);
  return parsed && is_local_url(*parsed, origin);
}

bool is_foreign_request(const request_initiator& from, std::string_view origin) {
  if (from.origin) return *from.origin != origin;
  if (from.referer) {
    return !is_local_url(*from.referer, origin);
  }
  if (from.is_programs_own_document) return false;
  // Chromium's fetch metadata: "none" for a navigation the user or the program started,
  // "same-origin" for the origin's own pages. Absent, nothing shows where it came from.
  return !from.sec_fetch_site ||
         (*from.sec_fetch_site != "same-origin" && *from.sec_fetch_site != "none");
}

}  // namespace platform::detail
