// SPDX-License-Identifier: MIT
#include "link_routing.h"

#include <string>

#include "common/link_schemes.h"
#include "platform/local_origin.h"

namespace kasbelo {

namespace {

// Schemes of the shell and of documents a page makes itself: always inside.
bool is_internal_scheme(std::string_view scheme) {
  return scheme == "ipc" || scheme == "asset" || scheme == "blob" || scheme == "data" ||
         scheme == "about" || scheme == platform::local_scheme;
}

// `host` is `domain` or a subdomain of it at any depth.
bool is_same_or_subdomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool is_external(const url::url& target) {
  const std::string_view scheme = target.scheme();
  if (is_internal_scheme(scheme)) return false;
  if (scheme != "http" && scheme != "https") return true;

  const std::string_view host = target.host().value_or("");
  for (std::string_view entry : external_hosts) {
    if (is_same_or_subdomain(host, entry)) return true;
  }
  // NOTE: the marker is searched anywhere in the host on purpose, so that
  // every country domain of Google's maps is caught with one rule.
  return host.find(google_marker) != std::string_view::npos &&
         target.path().starts_with(maps_path_prefix);
}

bool may_hand_over(const url::url& target) {
  const std::string_view scheme = target.scheme();
  // Local files and shares; script; the system's own schemes that start programs; documents a
  // page makes for itself and the shell's own schemes, which mean nothing outside this program.
  if (platform::detail::hand_off_of_scheme(scheme) == platform::detail::scheme_hand_off::never ||
      is_internal_scheme(scheme)) {
    return false;
  }
  // The application's own pages and channel as Windows serves them: a browser would send
  // them to whatever listens on this machine's port 80.
  const std::string_view host = target.host().value_or("");
  return host != std::string(platform::local_scheme) + ".localhost" && host != "ipc.localhost";
}

std::optional<std::string> external_target(const url::url& target) {
  if (!may_hand_over(target)) return std::nullopt;
  return std::string(target.href());
}

namespace {

// A refused target named for hand-off, after a question when its scheme is none of the store's.
platform::link_decision hand_over(const url::url& target) {
  platform::link_decision decided{platform::policy::deny, external_target(target)};
  decided.ask_first = decided.hand_off && platform::detail::hand_off_of_scheme(target.scheme()) ==
                                              platform::detail::scheme_hand_off::after_question;
  return decided;
}

}  // namespace

platform::link_decision decide_navigation(const url::url& target) {
  if (!is_external(target)) return {};
  return hand_over(target);
}

platform::link_decision decide_new_window(const url::url& target, std::string_view store_host) {
  const std::string_view scheme = target.scheme();
  if (scheme == "blob" || scheme == "about") return {};
  if (auto host = target.host(); host && is_same_or_subdomain(*host, store_host)) return {};
  return hand_over(target);
}

platform::policy may_ask_permission(const url::url& page, std::string_view store_host,
                                    std::string_view store_scheme) {
  const auto host = page.host();
  if (page.scheme() == store_scheme && host && is_same_or_subdomain(*host, store_host)) {
    return platform::policy::allow;
  }
  return platform::policy::deny;
}

platform::policy may_print_directly(const url::url& page, std::string_view store_host,
                                    std::string_view store_scheme) {
  const auto host = page.host();
  if (page.scheme() == store_scheme && host && *host == store_host) return platform::policy::allow;
  return platform::policy::deny;
}

}  // namespace kasbelo
