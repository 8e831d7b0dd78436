// SPDX-License-Identifier: MIT
#include "load_failure.h"

#include "common/load_failures.h"

namespace platform::gtk {

std::optional<detail::load_failure> classify_failed_load(const char* uri, const GError* failure,
                                                         bool tls_failed) {
  if (!uri || !failure || !detail::is_web_page(uri)) return std::nullopt;
  // Stopped by the user or a new load, turned into a download, refused by a rule or a policy:
  // the page as it was stays.
  if ((failure->domain == WEBKIT_NETWORK_ERROR &&
       failure->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
      (failure->domain == G_IO_ERROR && failure->code == G_IO_ERROR_CANCELLED) ||
      failure->domain == WEBKIT_POLICY_ERROR || failure->domain == WEBKIT_DOWNLOAD_ERROR ||
      failure->domain == WEBKIT_PLUGIN_ERROR) {
    return std::nullopt;
  }
  if (tls_failed || failure->domain == G_TLS_ERROR) {
    return detail::load_failure::untrusted_certificate;
  }
  // Resolver, socket and HTTP-layer failures come in their own domains; all mean "not reached".
  return detail::load_failure::unreachable;
}

}  // namespace platform::gtk
