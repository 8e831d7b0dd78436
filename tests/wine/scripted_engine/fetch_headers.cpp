// SPDX-License-Identifier: MIT
#include "fetch_headers.h"

#include "url/url.h"

namespace kasbelo::engine {

namespace {

bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  return !host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos;
}

// https://w3c.github.io/webappsec-secure-contexts/#is-origin-trustworthy (what Chromium uses to
// decide whether fetch metadata is sent and whether a referrer is a downgrade).
bool is_potentially_trustworthy(const url::url& u) {
  const std::string_view scheme = u.scheme();
  if (scheme == "https" || scheme == "wss" || scheme == "file") return true;
  const std::string_view host = u.host().value_or("");
  return host == "localhost" || host.ends_with(".localhost") || host == "127.0.0.1" ||
         host == "[::1]";
}

// The registrable domain, approximated: the last two labels, or the whole host for an address,
// a one-label host and anything under "localhost" (no public suffix list, which Chromium has: the
// scenarios' hosts need none).
std::string_view registrable_domain(std::string_view host) {
  if (is_ip_address(host) || host == "localhost" || host.ends_with(".localhost")) return host;
  const auto last = host.rfind('.');
  if (last == std::string_view::npos || last == 0) return host;
  const auto second = host.rfind('.', last - 1);
  return second == std::string_view::npos ? host : host.substr(second + 1);
}

// https://html.spec.whatwg.org/multipage/browsers.html#same-site (schemeful).
bool is_same_site(const url::url& a, const url::url& b) {
  return a.scheme() == b.scheme() && a.host() && b.host() &&
         registrable_domain(*a.host()) == registrable_domain(*b.host());
}

// The origin as the Origin header and an origin-only referrer write it ("null" when opaque).
std::string origin_of(const url::url& u) { return u.origin(); }

// https://w3c.github.io/webappsec-referrer-policy/#strip-url: no user-info, no fragment.
std::string stripped(const url::url& u) {
  std::string out(u.scheme());
  out += "://";
  out += u.host_and_port();
  out += u.pathname();
  out += u.search();
  return out;
}

std::optional<std::string> referrer(const url::url& from, const url::url& to,
                                    std::string_view policy) {
  // A document of about:, blob: or data: has no URL to give (strip-url's step 1).
  if (from.scheme() != "http" && from.scheme() != "https") return std::nullopt;
  const bool same_origin = from.origin() == to.origin();
  const bool downgrade = is_potentially_trustworthy(from) && !is_potentially_trustworthy(to);
  const std::string full = stripped(from);
  const std::string origin_only = origin_of(from) + "/";
  if (policy == "no-referrer") return std::nullopt;
  if (policy == "unsafe-url") return full;
  if (policy == "origin") return origin_only;
  if (policy == "same-origin") return same_origin ? std::optional(full) : std::nullopt;
  if (policy == "origin-when-cross-origin") return same_origin ? full : origin_only;
  if (policy == "strict-origin") {
    return downgrade ? std::nullopt : std::optional(origin_only);
  }
  if (policy == "no-referrer-when-downgrade") {
    return downgrade ? std::nullopt : std::optional(full);
  }
  // strict-origin-when-cross-origin, the default (and what an unknown token falls back to).
  if (same_origin) return full;
  return downgrade ? std::nullopt : std::optional(origin_only);
}

// https://fetch.spec.whatwg.org/#append-a-request-origin-header
std::optional<std::string> origin_header(const url::url& from, const url::url& to,
                                         const fetch_request& request) {
  const bool same_origin = from.origin() == to.origin();
  // Step 2: a CORS request across origins (response tainting "cors") always says who asks.
  if (request.mode == request_mode::cors && !same_origin) return origin_of(from);
  // Step 3: otherwise only a method other than GET and HEAD, after the referrer policy.
  if (request.method == "GET" || request.method == "HEAD") return std::nullopt;
  const std::string_view policy = request.referrer_policy;
  if (policy == "no-referrer") return "null";
  if ((policy == "no-referrer-when-downgrade" || policy == "strict-origin" || policy.empty() ||
       policy == "strict-origin-when-cross-origin") &&
      from.scheme() == "https" && !is_potentially_trustworthy(to)) {
    return "null";
  }
  if (policy == "same-origin" && !same_origin) return "null";
  return origin_of(from);
}

std::string_view mode_name(request_mode mode) {
  switch (mode) {
    case request_mode::navigate:
      return "navigate";
    case request_mode::cors:
      return "cors";
    case request_mode::no_cors:
      return "no-cors";
  }
  return "no-cors";
}

}  // namespace

std::optional<request_mode> parse_request_mode(std::string_view name) {
  if (name == "navigate") return request_mode::navigate;
  if (name == "cors") return request_mode::cors;
  if (name == "no-cors") return request_mode::no_cors;
  return std::nullopt;
}

derived_headers derive_fetch_headers(const fetch_request& request) {
  derived_headers out;
  const auto to = url::parse(request.url);
  if (!to) return out;
  std::optional<url::url> from;
  if (request.initiator) from = url::parse(*request.initiator);

  if (from) {
    if (auto origin = origin_header(*from, *to, request)) out.emplace_back("Origin", *origin);
    if (auto referer = referrer(*from, *to, request.referrer_policy)) {
      out.emplace_back("Referer", *referer);
    }
  } else if (request.method != "GET" && request.method != "HEAD") {
    // A POST the browser starts itself carries an opaque origin (WebView2Feedback #2556).
    out.emplace_back("Origin", "null");
  }

  // https://w3c.github.io/webappsec-fetch-metadata/#abstract-opdef-append-the-fetch-metadata-headers-for-a-request
  // Step 1: only to potentially trustworthy URLs.
  if (!is_potentially_trustworthy(*to)) return out;
  std::string site = "none";
  if (from) {
    if (from->origin() == to->origin() && from->origin() != "null") {
      site = "same-origin";
    } else if (is_same_site(*from, *to)) {
      site = "same-site";
    } else {
      site = "cross-site";
    }
  }
  out.emplace_back("Sec-Fetch-Site", site);
  out.emplace_back("Sec-Fetch-Mode", mode_name(request.mode));
  out.emplace_back("Sec-Fetch-Dest", request.destination);
  if (request.mode == request_mode::navigate && request.user_activated) {
    out.emplace_back("Sec-Fetch-User", "?1");
  }
  return out;
}

}  // namespace kasbelo::engine
